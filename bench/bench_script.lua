-- The programs of the script machine's benchmark (bench_script.cpp), as Lua
-- runs them: the benchmark loads this file into Lua 5.4 and into LuaJIT with
-- its compiler off, and runs the same programs, written the same way, as
-- script bytecode. Each answers an integer that all sides must agree on.
--
-- The script language's integers are 32 bits and its floats 32 bits, and its
-- `%` is a float operator: the values here stay exact in all of them (the
-- inner counter of Loop stays below 2^24, sums below 2^31, FloatLoop
-- settles on 2.5).

-- An integer loop with `%`: Outer * Inner iterations.
local function Loop(Outer, Inner)
  local s = 0
  local j = 0
  while j < Outer do
    local i = 0
    while i < Inner do
      s = s + i % 3
      i = i + 1
    end
    j = j + 1
  end
  return s
end

-- Recursion through a local function.
local function Fib(n)
  if n < 2 then return n end
  return Fib(n - 1) + Fib(n - 2)
end

-- Concatenation that copies: every step makes a new text one longer.
local function Concat(n)
  local text = ""
  local i = 0
  while i < n do
    text = "x" .. text
    i = i + 1
  end
  return #text
end

-- A float loop.
local function FloatLoop(n)
  local x = 0.0
  local i = 0
  while i < n do
    x = x * 0.5 + 1.25
    i = i + 1
  end
  return math.floor(x * 1000.0)
end

-- A call by name through the object's class (a virtual function).
local Counter = {}
Counter.__index = Counter
function Counter:Step(v)
  return v + 1
end

local function Calls(n)
  local object = setmetatable({}, Counter)
  local s = 0
  local i = 0
  while i < n do
    s = object:Step(s)
    i = i + 1
  end
  return s
end

return {Loop = Loop, Fib = Fib, Concat = Concat, FloatLoop = FloatLoop, Calls = Calls}
