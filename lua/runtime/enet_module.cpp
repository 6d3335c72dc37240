// Module "enet": reliable UDP hosts and peers over libenet.
//   enet.host_create([address [, peer_count [, channel_count]]]) -> host  ("host:port", "*:port"
//                                                    or nil for a client-only host)
//   host:connect("host:port" [, channel_count [, data]]) -> peer
//   host:service([timeout_ms]) -> event or nil        event = {type="connect"|"disconnect"|"receive",
//                                                               peer=peer, data=..., channel=...}
//   host:flush(), host:destroy(), host:get_socket_address() -> "ip:port"
//   peer:send(data [, channel [, "reliable"|"unsequenced"|"unreliable"]]), peer:disconnect([data]),
//   peer:reset(), peer:index() -> connect id, peer:state() -> number
// Peers are light handles owned by their host; using a peer after its host was destroyed is an
// error.
#include <enet/enet.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "lua/runtime/runtime.h"

namespace {

// Wraps ENet hosts and peers as Lua userdata. A script creates a host, then calls service
// repeatedly; ENet does its sending and receiving there, and one call returns at most one event.
// The host userdata owns the ENetHost and carries a table of peer userdata, while each peer refers
// back to its host, so neither is collected while the other is in use. Destroying the host nulls
// the pointer in its box, and the check functions test that pointer before a method touches ENet.
constexpr const char* kHostMeta = "ovra.enet.host";
constexpr const char* kPeerMeta = "ovra.enet.peer";

struct HostBox {
    ENetHost* host = nullptr;
};
struct PeerBox {
    ENetPeer* peer = nullptr;
    HostBox* owner = nullptr;  // kept alive by the peer's user value
};

// The static initialiser runs enet_initialize at most once per process, however many Lua states
// create hosts.
void EnsureInit() {
    static bool done = enet_initialize() == 0;
    (void)done;
}

// Splits at the last colon, so "*:7777" gives host "*" and port 7777. On failure it leaves the
// message on the Lua stack and returns false; callers turn that into an error with lua_error.
bool ParseAddress(lua_State* L, const char* text, ENetAddress& addr) {
    std::string s(text);
    size_t colon = s.rfind(':');
    if (colon == std::string::npos) {
        lua_pushfstring(L, "enet: address needs a port: %s", text);
        return false;
    }
    std::string hostPart = s.substr(0, colon);
    int port = std::atoi(s.c_str() + colon + 1);
    addr.port = static_cast<enet_uint16>(port);
    // An empty host part such as ":7777" means the same as "*": any local interface.
    if (hostPart == "*" || hostPart.empty()) {
        addr.host = ENET_HOST_ANY;
        return true;
    }
    if (enet_address_set_host(&addr, hostPart.c_str()) != 0) {
        lua_pushfstring(L, "enet: unknown host %s", hostPart.c_str());
        return false;
    }
    return true;
}

HostBox* CheckHost(lua_State* L, int idx) {
    auto* box = static_cast<HostBox*>(luaL_checkudata(L, idx, kHostMeta));
    if (!box->host) luaL_error(L, "enet: host was destroyed");
    return box;
}

// Reading the owner's box is valid even after host:destroy(), because the peer's user value keeps
// that userdata's memory alive; only the ENetHost inside it is gone.
PeerBox* CheckPeer(lua_State* L, int idx) {
    auto* box = static_cast<PeerBox*>(luaL_checkudata(L, idx, kPeerMeta));
    if (!box->peer || !box->owner || !box->owner->host) luaL_error(L, "enet: peer's host was destroyed");
    return box;
}

// One Lua userdata per peer, cached in the host's user-value table by peer pointer.
void PushPeer(lua_State* L, int hostIdx, ENetPeer* peer) {
    // Made absolute first, since the pushes below would shift what a relative index refers to.
    hostIdx = lua_absindex(L, hostIdx);
    lua_getuservalue(L, hostIdx);
    // The key is the ENetPeer address, so the peer returned by connect and the one in its later
    // events are the same Lua object and compare equal. ENet reuses peer slots, so a handle stands
    // for the slot and not for one connection.
    lua_rawgetp(L, -1, peer);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* box = static_cast<PeerBox*>(lua_newuserdata(L, sizeof(PeerBox)));
    box->peer = peer;
    box->owner = static_cast<HostBox*>(lua_touserdata(L, hostIdx));
    luaL_setmetatable(L, kPeerMeta);
    // The back reference to the host; without it the owner pointer could dangle once a script kept
    // only the peer.
    lua_pushvalue(L, hostIdx);
    lua_setuservalue(L, -2);
    lua_pushvalue(L, -1);
    // Stack here is cache table, peer, peer copy, so -3 is the cache. The remove below then leaves
    // just the peer.
    lua_rawsetp(L, -3, peer);
    lua_remove(L, -2);
}

// A malformed or unresolvable address raises an error, while a failure of ENet to create the host
// returns nil and a message. Defaults are 64 peers and one channel, and the two zeros leave
// bandwidth unlimited.
int HostCreate(lua_State* L) {
    EnsureInit();
    const char* where = luaL_optstring(L, 1, nullptr);
    auto peers = static_cast<size_t>(luaL_optinteger(L, 2, 64));
    auto channels = static_cast<size_t>(luaL_optinteger(L, 3, 1));
    ENetAddress addr{};
    if (where && !ParseAddress(L, where, addr)) return lua_error(L);
    ENetHost* host = enet_host_create(where ? &addr : nullptr, peers, channels, 0, 0);
    if (!host) {
        lua_pushnil(L);
        lua_pushstring(L, "enet: could not create host");
        return 2;
    }
    auto* box = static_cast<HostBox*>(lua_newuserdata(L, sizeof(HostBox)));
    box->host = host;
    luaL_setmetatable(L, kHostMeta);
    // PushPeer expects this table as the host's user value, so it must exist before the first
    // connect or service.
    lua_newtable(L);
    lua_setuservalue(L, -2);
    return 1;
}

// Only starts the handshake. The peer is usable for sending once service has reported its
// "connect" event.
int HostConnect(lua_State* L) {
    HostBox* box = CheckHost(L, 1);
    ENetAddress addr{};
    if (!ParseAddress(L, luaL_checkstring(L, 2), addr)) return lua_error(L);
    auto channels = static_cast<size_t>(luaL_optinteger(L, 3, 1));
    auto data = static_cast<enet_uint32>(luaL_optinteger(L, 4, 0));
    ENetPeer* peer = enet_host_connect(box->host, &addr, channels, data);
    if (!peer) return luaL_error(L, "enet: no free peer to connect");
    PushPeer(L, 1, peer);
    return 1;
}

int HostService(lua_State* L) {
    HostBox* box = CheckHost(L, 1);
    auto timeout = static_cast<enet_uint32>(luaL_optinteger(L, 2, 0));
    ENetEvent ev;
    int r = enet_host_service(box->host, &ev, timeout);
    if (r < 0) return luaL_error(L, "enet: service failed");
    // Nothing happened within the timeout; returning no values reads as nil in an assignment. The
    // default timeout of 0 polls without blocking.
    if (r == 0) return 0;
    lua_createtable(L, 0, 4);
    PushPeer(L, 1, ev.peer);
    lua_setfield(L, -2, "peer");
    // Each case pushes the type string first and leaves it on top for the shared setfield after
    // the switch. The event table is therefore at -3 while the other fields are set.
    switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
            lua_pushstring(L, "connect");
            lua_pushinteger(L, ev.data);
            lua_setfield(L, -3, "data");
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            lua_pushstring(L, "disconnect");
            lua_pushinteger(L, ev.data);
            lua_setfield(L, -3, "data");
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            lua_pushstring(L, "receive");
            lua_pushlstring(L, reinterpret_cast<const char*>(ev.packet->data), ev.packet->dataLength);
            // The receiver owns a delivered packet. It can be released here because
            // lua_pushlstring has already copied the bytes.
            enet_packet_destroy(ev.packet);
            lua_setfield(L, -3, "data");
            lua_pushinteger(L, ev.channelID);
            lua_setfield(L, -3, "channel");
            break;
        default: lua_pushstring(L, "none"); break;
    }
    lua_setfield(L, -2, "type");
    return 1;
}

int HostFlush(lua_State* L) {
    enet_host_flush(CheckHost(L, 1)->host);
    return 0;
}

// Serves as both host:destroy() and the __gc handler. It skips CheckHost, which would raise on a
// destroyed host, and clears the pointer so a second call does nothing.
int HostDestroy(lua_State* L) {
    auto* box = static_cast<HostBox*>(luaL_checkudata(L, 1, kHostMeta));
    if (box->host) {
        enet_host_destroy(box->host);
        box->host = nullptr;
    }
    return 0;
}

int HostAddress(lua_State* L) {
    HostBox* box = CheckHost(L, 1);
    char ip[64];
    enet_address_get_host_ip(&box->host->address, ip, sizeof ip);
    lua_pushfstring(L, "%s:%d", ip, static_cast<int>(box->host->address.port));
    return 1;
}

int PeerSend(lua_State* L) {
    PeerBox* box = CheckPeer(L, 1);
    size_t n = 0;
    const char* data = luaL_checklstring(L, 2, &n);
    auto channel = static_cast<enet_uint8>(luaL_optinteger(L, 3, 0));
    const char* mode = luaL_optstring(L, 4, "reliable");
    // Zero flags mean unreliable but sequenced delivery; "unreliable" and any unrecognised mode
    // string end up here.
    enet_uint32 flags = 0;
    if (std::strcmp(mode, "reliable") == 0)
        flags = ENET_PACKET_FLAG_RELIABLE;
    else if (std::strcmp(mode, "unsequenced") == 0)
        flags = ENET_PACKET_FLAG_UNSEQUENCED;
    ENetPacket* packet = enet_packet_create(data, n, flags);
    if (!packet) return luaL_error(L, "enet: out of memory");
    // A successful send hands the packet to ENet. On failure it still belongs to this function and
    // must be destroyed here.
    if (enet_peer_send(box->peer, channel, packet) < 0) {
        enet_packet_destroy(packet);
        lua_pushboolean(L, 0);
        return 1;
    }
    lua_pushboolean(L, 1);
    return 1;
}

// The disconnect is a request: it completes during later service calls, which report a
// "disconnect" event.
int PeerDisconnect(lua_State* L) {
    PeerBox* box = CheckPeer(L, 1);
    enet_peer_disconnect(box->peer, static_cast<enet_uint32>(luaL_optinteger(L, 2, 0)));
    return 0;
}

// Drops the connection at once, without telling the remote side and without a local event.
int PeerReset(lua_State* L) {
    enet_peer_reset(CheckPeer(L, 1)->peer);
    return 0;
}

int PeerIndex(lua_State* L) {
    lua_pushinteger(L, CheckPeer(L, 1)->peer->connectID);
    return 1;
}

int PeerState(lua_State* L) {
    lua_pushinteger(L, CheckPeer(L, 1)->peer->state);
    return 1;
}

// The methods sit in a separate __index table, so scripts cannot reach __gc through an object.
// Peers pass a null gc because their memory belongs to the ENetHost.
void NewMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc) {
    luaL_newmetatable(L, name);
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    lua_setfield(L, -2, "__index");
    if (gc) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pop(L, 1);
}

}  // namespace

extern "C" int luaopen_enet(lua_State* L) {
    static const luaL_Reg kHost[] = {{"connect", HostConnect}, {"service", HostService},
                                     {"flush", HostFlush},     {"destroy", HostDestroy},
                                     {"get_socket_address", HostAddress}, {nullptr, nullptr}};
    static const luaL_Reg kPeer[] = {{"send", PeerSend},   {"disconnect", PeerDisconnect},
                                     {"reset", PeerReset}, {"index", PeerIndex},
                                     {"state", PeerState}, {nullptr, nullptr}};
    NewMeta(L, kHostMeta, kHost, HostDestroy);
    NewMeta(L, kPeerMeta, kPeer, nullptr);
    static const luaL_Reg kFuncs[] = {{"host_create", HostCreate}, {nullptr, nullptr}};
    luaL_newlib(L, kFuncs);
    return 1;
}
