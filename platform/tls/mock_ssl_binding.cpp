/*
 * Makes MockSsl usable from Lua as a callable class table whose objects are userdata holding one
 * pointer. Calling the table creates the userdata and then the C++ object, and the shared
 * metatable sends method lookups to the class table and collection to Collect, which deletes the
 * object. The script methods run inside lua::ManualCall: they fetch the object with SelfOf, do the
 * C++ work, call Success and only then push a result. Helper failures are thrown as lua::Error.
 */
#include "platform/tls/mock_ssl_binding.h"

#include <lua.hpp>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/script/binder_registry.h"
#include "lua/binding/call.h"
#include "platform/tls/mock_ssl.h"

namespace ovra {

namespace {

using lua::Call;
using lua::Error;

constexpr const char* kClassName = "MockSsl";
constexpr const char* kBoxMeta = "ovra.MockSsl.box";

// The userdata holds the object; the userdata's collection ends it.
struct Box {
    // Null from the creation of the userdata until the constructor has returned, and again once
    // Collect has run.
    MockSsl* tls;
};

// luaL_testudata returns null for a foreign value instead of raising a Lua error, so both failures
// here leave as C++ exceptions and unwind normally.
MockSsl& SelfOf(Call& call) {
    auto* box = static_cast<Box*>(luaL_testudata(call.L(), 1, kBoxMeta));
    if (box == nullptr) throw Error("MockSsl method called without a MockSsl object (use ':')");
    if (box->tls == nullptr) throw Error("MockSsl object is gone");
    return *box->tls;
}

// The type is tested first because lua_tolstring would also accept a number and convert it in
// place. The length comes from Lua, so zero bytes inside the data survive. The span points into
// Lua's own string and is valid only while that argument stays on the stack.
std::span<const std::uint8_t> BytesArg(Call& call, int index, const char* what) {
    if (call.TypeOf(index) != LUA_TSTRING) throw Error(std::string(what) + " must be a byte string");
    std::size_t n = 0;
    const char* p = lua_tolstring(call.L(), index, &n);
    return {reinterpret_cast<const std::uint8_t*>(p), n};
}

// An absent value and an empty one differ for scripts: an empty vector becomes an empty string,
// which counts as true in a Lua condition.
void PushBytes(Call& call, const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (bytes) {
        call.Push(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } else {
        call.Push(nullptr);
    }
}

int New(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        lua_State* s = call.L();
        call.Success();
        // The userdata first, so that no C++ object is left without an owner if Lua runs out
        // of memory; then the object it owns.
        auto* box = static_cast<Box*>(lua_newuserdata(s, sizeof(Box)));
        // Must be null before the metatable is attached: from then on Collect can run on this
        // userdata, and if the MockSsl constructor throws it has to find nothing to delete.
        box->tls = nullptr;
        luaL_setmetatable(s, kBoxMeta);
        box->tls = new MockSsl();
    });
}

int Collect(lua_State* L) {
    auto* box = static_cast<Box*>(luaL_testudata(L, 1, kBoxMeta));
    if (box != nullptr && box->tls != nullptr) {
        MockSsl* tls = box->tls;
        // Cleared before the delete, so a method called on the userdata afterwards gets the "gone"
        // error rather than a dangling pointer.
        box->tls = nullptr;
        delete tls;  // Destroy: the pipes end, the jobs are joined, then the session goes
    }
    return 0;
}

int ToString(lua_State* L) {
    auto* box = static_cast<Box*>(luaL_testudata(L, 1, kBoxMeta));
    lua_pushstring(L, box != nullptr && box->tls != nullptr ? "MockSsl" : "MockSsl (gone)");
    return 1;
}

int Init(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        MockSsl& tls = SelfOf(call);
        if (call.TypeOf(2) != LUA_TSTRING) throw Error("MockSsl.Init: host must be a string");
        tls.Init(call.Arg<std::string>(2));
        call.Success();
    });
}

int Update(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        // The returned flag is dropped because it is also true after a failed handshake; scripts
        // ask IsAuthComplete, which needs success as well.
        SelfOf(call).Update();
        call.Success();
    });
}

int IsAuthComplete(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        const bool complete = SelfOf(call).IsAuthComplete();
        call.Success();
        call.Push(complete);
    });
}

int Send(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        MockSsl& tls = SelfOf(call);
        tls.Send(BytesArg(call, 2, "MockSsl.Send: data"));
        call.Success();
    });
}

int Recv(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        auto bytes = SelfOf(call).Recv();
        call.Success();
        PushBytes(call, bytes);
    });
}

int MockServerSend(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        MockSsl& tls = SelfOf(call);
        tls.MockServerSend(BytesArg(call, 2, "MockSsl.MockServerSend: data"));
        call.Success();
    });
}

int MockServerRecv(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        auto bytes = SelfOf(call).MockServerRecv();
        call.Success();
        PushBytes(call, bytes);
    });
}

int Destroy(lua_State* L) {
    return lua::ManualCall(L, [](Call& call) {
        // The box keeps its pointer, so later method calls still reach the destroyed MockSsl and
        // its own checks; the memory is released by Collect.
        SelfOf(call).Destroy();
        call.Success();
    });
}

constexpr luaL_Reg kMethods[] = {
    {"Init", Init},
    {"Update", Update},
    {"IsAuthComplete", IsAuthComplete},
    {"Send", Send},
    {"Recv", Recv},
    {"MockServerSend", MockServerSend},
    {"MockServerRecv", MockServerRecv},
    {"Destroy", Destroy},
    {nullptr, nullptr},
};

}  // namespace

void RegisterMockSsl(lua_State* L) {
    // The class table: the methods (so MockSsl.Send(tls, data) works too), callable to construct.
    lua_newtable(L);
    // An absolute index, since the pushes below would shift a relative one.
    const int cls = lua_gettop(L);
    luaL_setfuncs(L, kMethods, 0);
    lua_pushstring(L, kClassName);
    lua_setfield(L, cls, "__name");
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* s) {
        // Lua passes the called value as the first argument of __call; without the removal New
        // would see the class table ahead of the script's arguments.
        lua_remove(s, 1);  // the class table
        return New(s);
    });
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, cls);

    // The objects' metatable.
    luaL_newmetatable(L, kBoxMeta);
    // With the class table as __index, tls:Send(data) finds the same function as MockSsl.Send and
    // passes the userdata as argument 1, where SelfOf looks.
    lua_pushvalue(L, cls);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, Collect);
    lua_setfield(L, -2, "__gc");
    lua_pushcfunction(L, ToString);
    lua_setfield(L, -2, "__tostring");
    lua_pushstring(L, kClassName);
    lua_setfield(L, -2, "__name");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");  // scripts cannot swap the metatable and skip __gc
    // Removes the metatable, which the registry keeps, so that the class table is on top for
    // lua_setglobal.
    lua_pop(L, 1);

    lua_setglobal(L, kClassName);
}

void AddTlsScriptBinder() {
    LuaBinderRegistry::AddOnce({"ovra.platform.tls", 700, [] { return std::vector<BindFunction>{&RegisterMockSsl}; }});
}

}  // namespace ovra
