-- The demo game's main module: the six globals the entry object calls.
local log = require("common.log")
local events = require("demo.events")
local greeting = require("demo.greeting")
local resources = require("demo.resources")

local frame = 0
local quit_asked = false
local confirm_next_frame = false
local trigger

local RELOAD_AT = 60
local CUSTOM_AT = 30
local QUIT_AT = 200

function GameInit()
  log.info("GameInit, restart_type " .. tostring(GameEntry.restart_type))
  log.info("greeting: " .. greeting.text)
  -- Quitting goes through the scripts: the first request is answered in GameAppEvent.
  GameEntry.is_comfrim_quit = false
  local go = OvraEngine.GameObject.Create("DemoButton")
  trigger = go:AddComponent("ovra.CustomEventTrigger")
  GameEventMgr.RegisterCustomEvent(go)
  events.on(GameEventMgr.ET_CustomEvent, function(e)
    log.info("custom event '" .. tostring(e[1]) .. "' from object " .. tostring(e.event_tag))
  end)
  -- The start scene's panel slides and fades in from its authored tween list; each finished
  -- entry comes back as one completion event carrying the entry's index.
  local panel = OvraEngine.GameObject.Find("UIRoot/SlidePanel")
  if panel then
    GameEventMgr.RegisterUIEvent(panel, GameEventMgr.ET_UITweenComplete)
    events.on(GameEventMgr.ET_UITweenComplete, function(e)
      log.info("panel slid in, entry " .. tostring(e[1]))
    end)
  else
    log.info("no slide panel in the start scene")
  end
  resources.start()
  events.on(GameEventMgr.ET_LuaReload, function(e)
    local name = e[1]
    package.loaded[name] = nil
    greeting = require(name)
    log.info("reloaded " .. name .. ": " .. greeting.text)
  end)
end

function GameUpdate(dt, unscaled_dt)
  frame = frame + 1
  events.drain()
  if frame == CUSTOM_AT then
    trigger:TriggerEvent("open")
  elseif frame == RELOAD_AT then
    -- The run script staged a newer version of a packed module; putting it into the override
    -- folder and asking for a reload check reports it back as event 901.
    local staged = OvraEngine.Application.streamingAssetsPath .. "/reload/greeting.lua"
    local folder = OvraEngine.Application.persistentDataPath .. "/LuaScript/demo"
    NativeAppUtils.CheckDirectory(folder)
    NativeAppUtils.CopyFile(staged, folder .. "/greeting.lua")
    GameEntry.Reload()
  elseif frame == QUIT_AT and not quit_asked then
    quit_asked = true
    log.info("asking to quit")
    OvraEngine.Application.Quit()
  elseif confirm_next_frame then
    confirm_next_frame = false
    GameEntry.is_comfrim_quit = true
    log.info("quit confirmed")
    OvraEngine.Application.Quit()
  end
end

function GameFixedUpdate(dt) end

function GameLateUpdate(dt) end

function GameAppEvent(kind, data)
  if kind == "wantsToQuit" then
    log.info("the engine wants to quit; confirming next frame")
    confirm_next_frame = true
  else
    log.info("app event " .. kind .. " " .. tostring(data))
  end
end

function GameDestroy()
  log.info("GameDestroy after " .. frame .. " frames, " .. events.drained() .. " events drained")
end
