-- The per-frame drain of the game event queue and a table of handlers by event code.
local log = require("common.log")

local M = {}
local handlers = {}
local total = 0

function M.on(code, fn)
  handlers[code] = fn
end

function M.drain()
  local list = GameEventMgr.GetInstance():GetAllEvents()
  for i = 1, #list do
    local e = list[i]
    total = total + 1
    log.info("event " .. e.event_type .. " with " .. e.n .. " parameter(s)")
    local fn = handlers[e.event_type]
    if fn then fn(e) end
  end
end

function M.drained()
  return total
end

return M
