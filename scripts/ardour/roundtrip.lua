-- One step of the Ardour round trip driven by scripts/ardour-check.sh, run by
-- Ardour's headless Lua session tool:
--
--   ardour7-lua roundtrip.lua STEP SESSION_DIR SESSION_NAME FORMAT OUT_DIR FRAMES
--
-- STEP is one of
--   create   new 48 kHz session, two stereo tracks ("setup" and "custom"), each with
--            a region of FRAMES samples and Vorlo inserted, saved
--   prepare  open it, choose BIG TUBE and set three values on "setup", bounce both
--            tracks, save
--   reopen   open it in this fresh process, bounce both tracks again, save the state
--            the plug-ins report now as the snapshot "reopened"
--
-- Everything this step learns goes to OUT_DIR/STEP.txt, one "key words..." per line,
-- and the file ends with "done" only when the step got to its end. The caller judges
-- by that file, not by the exit status: the tool can abort on its own while it shuts
-- down, after the work is written.

local step, session_dir, session_name, format, out_dir, frames_arg = arg[1], arg[2], arg[3], arg[4], arg[5], arg[6]
local frames = tonumber(frames_arg)

local results = assert(io.open(out_dir .. "/" .. step .. ".txt", "w"))
local function note(...)
	local parts = {}
	for _, v in ipairs({...}) do parts[#parts + 1] = tostring(v) end
	results:write(table.concat(parts, " "), "\n")
	results:flush()
end
local function fail(message)
	note("error", message)
	results:close()
	os.exit(3)
end

local vorlo = {
	vst3 = { id = "ABCDEF019182FAEB42726E7756726C6F", type = ARDOUR.PluginType.VST3 },
	lv2 = { id = "https://plugins.brindlew.com/vorlo", type = ARDOUR.PluginType.LV2 },
}
if not vorlo[format] or not frames then fail("usage: STEP SESSION_DIR NAME vst3|lv2 OUT_DIR FRAMES") end

-- The settings of the VST3 fault in issue 12, as plain values (the checker's
-- EXPECTED_VALUES in vorlo_session.py must match). VST3 hosts see normalised values,
-- so the plug-in's own ranges (source/Parameters.cpp) are needed to map them; LV2
-- parameters are plain already. The checker reads the plug-in's saved state, so a
-- wrong mapping here shows up there as a failed setup.
local settings = {
	{ id = "wet", vst3_name = "Dry/Wet", value = 0.3, lo = 0, hi = 1 },
	{ id = "predelay", vst3_name = "Pre-Delay", value = 40, lo = 0, hi = 120 },
	{ id = "shimmer", vst3_name = "Shimmer", value = 0, lo = 0, hi = 1 },
}
local program_name = "BIG TUBE"
local custom_program_name = "CHAMBER" -- the program vorlo-render gives the custom state

-- Vorlo rebuilds its convolution a quiet 150 ms after the last change, on its
-- message thread; a bounce taken before that would hear the previous IR.
-- Two seconds leave that rebuild ample room on a loaded two-core machine.
local function settle() ARDOUR.LuaAPI.usleep(2000000) end

local function start_engine()
	local backend = AudioEngine:set_backend("None (Dummy)", "", "")
	if backend:isnil() then fail("the dummy audio backend is not available") end
	backend:set_sample_rate(48000)
	backend:set_buffer_size(512)
	if AudioEngine:start(false) ~= 0 or not AudioEngine:running() then fail("the audio engine did not start") end
end

local function track(name)
	local route = Session:route_by_name(name)
	if route:isnil() or route:to_track():isnil() then fail("no track " .. name) end
	return route:to_track()
end

local function vorlo_of(t)
	local proc = t:nth_plugin(0)
	if proc:isnil() or proc:to_insert():isnil() then fail("no plug-in on track " .. t:name()) end
	return proc
end

-- The automation control Ardour offers for one of Vorlo's parameters, and how a
-- plain value maps onto it.
local function control_of(proc, s)
	local automatable = proc:to_automatable()
	for p in automatable:all_automatable_params():iter() do
		local c = automatable:automation_control(p, false)
		if not c:isnil() then
			local name = c:name()
			if format == "vst3" and name == s.vst3_name then
				return c, function(v) return (v - s.lo) / (s.hi - s.lo) end, function(x) return s.lo + x * (s.hi - s.lo) end
			elseif format == "lv2" and name == "property-" .. vorlo.lv2.id .. ":" .. s.id then
				return c, function(v) return v end, function(x) return x end
			end
		end
	end
	fail("Ardour offers no control for " .. s.id)
end

-- Bounces the track through its plug-in (Ardour's "bounce with processing"). With
-- KEEP the files are copied out of the session, whose unused sources Ardour may
-- clean away, and listed in the results.
local function bounce(t, label, keep)
	local region = t:bounce_range(0, frames, ARDOUR.InterThreadInfo(), t:main_outs(), false, label)
	if region:isnil() then fail("bounce of " .. t:name() .. " failed") end
	if keep then
		for c = 0, region:to_audioregion():n_channels() - 1 do
			local src = assert(io.open(region:source(c):to_filesource():path(), "rb"))
			local data = src:read("a")
			src:close()
			local copy = out_dir .. "/" .. label .. "-" .. c .. ".wav"
			local dst = assert(io.open(copy, "wb"))
			dst:write(data)
			dst:close()
			note("bounce", t:name(), c, copy)
		end
	end
	return region
end

-- Vorlo's programs are what Ardour lists as the plug-in's factory presets (the
-- VST3 program list, the LV2 presets in the bundle); loading one is choosing it from
-- the preset menu.
local function load_program(proc, name)
	local plugin = proc:to_insert():plugin(0)
	local preset = plugin:preset_by_label(name)
	if not preset or not preset.valid then fail("Ardour lists no preset " .. name) end
	if not plugin:load_preset(preset) then fail("Ardour could not load the preset " .. name) end
	note("preset", preset.uri)
end

local function report_controls(label, proc)
	for _, s in ipairs(settings) do
		local c, _, to_plain = control_of(proc, s)
		note("control", label, s.id, string.format("%.6f", to_plain(c:get_value())))
	end
end

start_engine()

if step == "create" then
	if not create_session(session_dir, session_name, 48000) then fail("could not create the session") end
	for _, name in ipairs({ "setup", "custom" }) do
		local tracks = Session:new_audio_track(2, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
		if tracks:size() ~= 1 then fail("could not add the stereo track " .. name) end
		local t = tracks:front()
		-- The Lua session tool cannot import files, so each track gets a region the
		-- only way it offers: bouncing its (empty) playlist. The caller then writes
		-- the test signal into those region files.
		local region = bounce(t, "source-" .. name, false)
		for c = 0, region:to_audioregion():n_channels() - 1 do
			note("source", name, c, region:source(c):to_filesource():path())
		end
		t:playlist():add_region(region, Temporal.timepos_t(0), 1, false)
		local proc = ARDOUR.LuaAPI.new_plugin(Session, vorlo[format].id, vorlo[format].type, "")
		if proc:isnil() then fail("Ardour cannot load the Vorlo " .. format .. " plug-in") end
		t:add_processor_by_index(proc, 0, nil, true)
		if name == "custom" then
			-- CHAMBER has no shimmer. The shimmer's pitch shifter runs free while the
			-- engine idles, so with it on a bounce depends on how long the session had
			-- been open; without it the custom track's output is a function of its
			-- input and state alone, and two bounces can be compared sample by sample.
			load_program(proc, custom_program_name)
		end
	end
	Session:save_state("", false, false, false, false, false)

elseif step == "prepare" then
	if not load_session(session_dir, session_name) then fail("could not open the session") end
	settle()
	local setup = vorlo_of(track("setup"))
	load_program(setup, program_name)
	-- Let the program land before the values that must win over it.
	ARDOUR.LuaAPI.usleep(300000)
	for _, s in ipairs(settings) do
		local c, to_control = control_of(setup, s)
		c:set_value(to_control(s.value), PBD.GroupControlDisposition.NoGroup)
	end
	settle()
	report_controls("before", setup)
	bounce(track("setup"), "before-setup", true)
	bounce(track("custom"), "before-custom", true)
	Session:save_state("", false, false, false, false, false)

elseif step == "reopen" then
	if not load_session(session_dir, session_name) then fail("could not open the session") end
	settle()
	report_controls("after", vorlo_of(track("setup")))
	bounce(track("setup"), "after-setup", true)
	bounce(track("custom"), "after-custom", true)
	Session:save_state("reopened", false, false, false, false, false)

else
	fail("unknown step " .. tostring(step))
end

note("done")
results:close()
close_session()
