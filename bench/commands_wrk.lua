-- wrk script of bench/commands_wrk.sh: every request on a new connection ("Connection: close",
-- as the desktop clients do), and every reply checked.
--
--   wrk ... -s commands_wrk.lua URL -- post FOLDER THREADS MIN_REPLY_BYTES
--     posts the bodies FOLDER/00000.body, 00001.body, ... to the URL's path in turn; thread t
--     of THREADS takes the bodies t, t + THREADS, ..., so no two threads send the same one and
--     each holds only its share in memory (with fewer bodies than threads, thread t sends body
--     t modulo their number). A reply must be status 200 and one "<Data>" element of at least
--     MIN_REPLY_BYTES bytes (a command that failed to open gets an empty body).
--   wrk ... -s commands_wrk.lua URL -- get MIN_REPLY_BYTES
--     gets the URL, its reply checked the same way but for the "<Data>" element.
--
-- At the end prints one line for the calling script:
--   result requests=N seconds=S bad_status=N bad_body=N socket_errors=N

local requests = {}
local turn = 0
local min_reply = 0
local must_be_command = false
bad_status = 0
bad_body = 0

local threads = {}

function setup(thread)
  thread:set("id", #threads)
  table.insert(threads, thread)
end

local function read_file(path)
  local file = io.open(path, "rb")
  if not file then return nil end
  local text = file:read("*a")
  file:close()
  return text
end

local function exists(path)
  local file = io.open(path, "rb")
  if file then file:close() end
  return file ~= nil
end

function init(args)
  local headers = { ["Host"] = "127.0.0.1", ["Connection"] = "close" }
  if args[1] == "post" then
    local folder, thread_count = args[2], tonumber(args[3])
    min_reply = tonumber(args[4])
    must_be_command = true
    headers["Content-Type"] = "application/x-www-form-urlencoded"
    local function body_file(i) return string.format("%s/%05d.body", folder, i) end
    local i = id
    while true do
      local body = read_file(body_file(i))
      if not body then break end
      table.insert(requests, wrk.format("POST", nil, headers, body))
      i = i + thread_count
    end
    if #requests == 0 then
      -- Fewer bodies than threads: this thread sends body id modulo their number.
      local count = 0
      while exists(body_file(count)) do count = count + 1 end
      local body = count > 0 and read_file(body_file(id % count))
      if body then table.insert(requests, wrk.format("POST", nil, headers, body)) end
    end
  else
    min_reply = tonumber(args[2])
    table.insert(requests, wrk.format("GET", nil, headers))
  end
  if #requests == 0 then
    io.stderr:write("commands_wrk.lua: thread " .. id .. " has no request to send\n")
    os.exit(2)
  end
end

function request()
  turn = turn % #requests + 1
  return requests[turn]
end

function response(status, headers, body)
  if status ~= 200 then
    bad_status = bad_status + 1
  elseif #body < min_reply or (must_be_command and body:sub(1, 6) ~= "<Data>") then
    bad_body = bad_body + 1
  end
end

function done(summary, latency, requests)
  local statuses, bodies = 0, 0
  for _, thread in ipairs(threads) do
    statuses = statuses + thread:get("bad_status")
    bodies = bodies + thread:get("bad_body")
  end
  local e = summary.errors
  io.write(string.format(
    "result requests=%d seconds=%.3f bad_status=%d bad_body=%d socket_errors=%d\n",
    summary.requests, summary.duration / 1e6, statuses, bodies,
    e.connect + e.read + e.write + e.timeout))
end
