-- Demo log lines carry one prefix so they are easy to pick out of the log file.
local M = {}

function M.info(text)
  Debugger.Log("demo: {0}", text)
end

return M
