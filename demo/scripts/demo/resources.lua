-- Assets and a scene loaded from the shipped bundles by path: one text asset at once, another
-- text asset and a scene asynchronously, whose completions arrive as event 401 (handle, asset).
local log = require("common.log")
local events = require("demo.events")

local M = {}
local pending = {}

function M.start()
  local welcome = GameResourceMgr.LoadAssetSync("Demo/Text/welcome", "TextAsset")
  if welcome then
    log.info("text asset '" .. welcome.name .. "' loaded at once: " .. welcome.text)
  else
    log.info("text asset 'Demo/Text/welcome' is missing")
  end
  local land = ShaderMgr.FindShader(ShaderMgr.getSceneLandName)
  log.info("shader table: " .. ShaderMgr.getSceneLandName .. (land and " found" or " missing"))

  events.on(GameEventMgr.ET_Resource, function(e)
    local handle, asset = e[1], e[2]
    local what = pending[handle]
    if not what then
      log.info("event 401 for a load the demo did not start")
      return
    end
    pending[handle] = nil
    if what == "tips" then
      log.info("event 401: text asset 'tips' arrived: " .. (asset and asset.text or "nothing"))
    else
      local room = OvraEngine.GameObject.Find("DemoRoom")
      log.info("event 401: scene 'DemoRoom' loaded" .. (room and ", its root is in place" or ", but its root is missing"))
    end
  end)

  local tips = GameResourceMgr.LoadAssetAsync("Demo/Text/tips", "TextAsset")
  if tips then pending[tips] = "tips" end
  local room = GameResourceMgr.LoadSceneAsync("DemoRoom", true)
  if room then pending[room] = "room" end
end

return M
