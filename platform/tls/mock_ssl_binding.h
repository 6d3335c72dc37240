// The script class "MockSsl". Scripts own their objects: `local tls = MockSsl()` makes one, and
// collecting it ends it like Destroy (its jobs are stopped and joined first). Every method follows
// the binding layer's hand-written call convention; a failure is a script error with its text.
//
//   local tls = MockSsl()
//   tls:Init("game.example.net")
//   -- each frame:
//   local out = tls:MockServerRecv(); if out then sock:send(out) end
//   local got = sock:receive(...);    if got then tls:MockServerSend(got) end
//   tls:Update()
//   if tls:IsAuthComplete() then tls:Send(request); local reply = tls:Recv() end
//   tls:Destroy()
#pragma once

struct lua_State;

namespace ovra {

void RegisterMockSsl(lua_State* L);

// Adds the TLS binder ("ovra.platform.tls") to the script host's binder registry, once.
void AddTlsScriptBinder();

}  // namespace ovra
