-- The DAW tree's session script, run by daw-check.sh through ardour7-lua
-- (headless Ardour 7 on its "None (Dummy)" backend). DAW_CHECK picks what it
-- does; every run builds a 44.1 kHz session with the input on a mono track
-- carrying the plug-in, saves it, reloads it (the plug-in restored the way
-- Ardour restores it), does the check and exports the master bus to
-- $DAW_WORK/export/NAME.wav (32-bit float, the input's length; Ardour's
-- export lines the output up with the input by the reported latency).
--
-- It prints "DAW: ..." lines, "DAW-FAIL: ..." for a check that failed (the
-- run goes on where it can) and "DAW: export done NAME" after the export.
-- The status file says DONE once everything ran.
--
-- Ardour 7.3: Lua must drop every reference into a session before closing
-- it, or closing the next session hangs; a second export from the same run
-- writes an empty file, so each run exports once, at its end.

-- Every line reaches the log before a crash or an abort could lose it.
io.stdout:setvbuf("line")

local env = os.getenv
local CHECK, FORMAT, PLUGIN, BINARY = env("DAW_CHECK"), env("DAW_FORMAT"), env("DAW_PLUGIN"), env("DAW_BINARY")
local WORK = env("DAW_WORK")
local RATE = math.tointeger(tonumber(env("DAW_RATE")))
local PT = (FORMAT == "vst3") and ARDOUR.PluginType.VST3 or ARDOUR.PluginType.LV2
local failures = 0

local function say(...) print("DAW:", ...) end
local function fatal(msg) error("DAW-FAIL: " .. msg, 0) end
local function check(ok, msg)
	if ok then
		say("ok: " .. msg)
	else
		failures = failures + 1
		print("DAW-FAIL: " .. msg)
	end
	return ok
end
local function int(s) return math.tointeger(tonumber(s)) end

-- The plug-in's binaries this process has mapped: only the build's.
local function check_binary()
	local f = io.open("/proc/self/maps", "r")
	if not f then fatal("cannot read /proc/self/maps") end
	local seen, others = false, {}
	for line in f:lines() do
		local path = line:match("%s(/%S*Quavel%S*%.so)$")
		if path then
			if path == BINARY then seen = true else others[path] = true end
		end
	end
	f:close()
	check(seen, "Ardour mapped the bundle under test (" .. BINARY .. ")")
	for path in pairs(others) do check(false, "Ardour mapped another copy of the plug-in: " .. path) end
end

-- The host parameters, by the names the plug-in gives them: index (VST3,
-- Ardour's plug-in parameter number) or automation control (LV2, whose
-- parameters are properties). Values are the plug-in's normalised 0..1.
local Params = {}
Params.__index = Params

function Params.of(pr)
	local self = setmetatable({ pr = pr, byname = {} }, Params)
	if FORMAT == "vst3" then
		-- Every parameter by its number; one the plug-in marks as not
		-- automatable (Low Latency) has no automation list but is set and
		-- read the same way.
		local plug = pr:to_insert():plugin(0)
		for i = 0, plug:parameter_count() - 1 do
			local ok, al, _, pd = pcall(function() return ARDOUR.LuaAPI.plugin_automation(pr, i) end)
			if ok and not al:isnil() then
				self.byname[pd.label] = { index = i, lower = pd.lower, upper = pd.upper }
			elseif plug:parameter_is_input(i) then
				self.byname[plug:parameter_label(i)] = { index = i, lower = 0, upper = 1 }
			end
		end
	else
		local au = pr:to_automatable()
		for p in au:all_automatable_params():iter() do
			-- Properties (PluginPropertyAutomation); the control ports are the
			-- host's own (enabled, free wheeling).
			if p:type() ~= ARDOUR.AutomationType.PluginAutomation then
				local ac = au:automation_control(p, false)
				local pd = ac:desc()
				self.byname[pd.label] = { param = p, control = ac, lower = pd.lower, upper = pd.upper }
			end
		end
	end
	return self
end

function Params:names()
	local list = {}
	for name in pairs(self.byname) do list[#list + 1] = name end
	table.sort(list)
	return table.concat(list, ", ")
end

function Params:has(name) return self.byname[name] ~= nil end

function Params:entry(name)
	local e = self.byname[name]
	if not e then fatal("Ardour lists no parameter \"" .. name .. "\" (it lists: " .. self:names() .. ")") end
	return e
end

-- Normalised value to the control's own range and back.
function Params:set(name, v)
	local e = self:entry(name)
	local value = e.lower + v * (e.upper - e.lower)
	if e.index then
		if not ARDOUR.LuaAPI.set_processor_param(self.pr, e.index, value) then fatal("cannot set " .. name) end
	else
		e.control:set_value(value, PBD.GroupControlDisposition.NoGroup)
	end
end

function Params:get(name)
	local e = self:entry(name)
	local value
	if e.index then
		value = ARDOUR.LuaAPI.get_processor_param(self.pr, e.index)
	else
		value = e.control:get_value()
	end
	if e.upper == e.lower then return value end
	return (value - e.lower) / (e.upper - e.lower)
end

-- The automation control and list of a parameter.
function Params:automation(name)
	local e = self:entry(name)
	if e.index then
		local al, cl = ARDOUR.LuaAPI.plugin_automation(self.pr, e.index)
		local ac = self.pr:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, e.index), false)
		return ac, cl, e
	end
	return e.control, e.control:alist(), e
end

-- A non-default setting of every saved parameter, normalised: Key D, Scale
-- Minor, Correction Strength 0.6, Mastering on, MIDI Mode "Target notes",
-- Low Latency on. Low Latency comes from the state document put into the
-- session (a session setting, the same way for both formats); the others
-- are set as a host sets them.
local SETTINGS = {
	{ "Key", 2 / 11 }, { "Scale", 1 / 8 }, { "Correction Strength", 0.6 }, { "Mastering", 1 },
	{ "MIDI Mode", 0.5 }, { "Low Latency", 1 },
}

-- The settings Ardour offers as parameters. A VST3 parameter the plug-in
-- marks as not automatable is not listed by Ardour 7.3 at all: Low Latency
-- then comes from the saved state alone, and the latency shows it.
local function offered(params, except)
	local list = {}
	for _, s in ipairs(SETTINGS) do
		if s[1] ~= except then
			if params:has(s[1]) then
				list[#list + 1] = s
			else
				say("note: Ardour lists no parameter " .. s[1] .. " (not automatable): it comes from the saved state")
			end
		end
	end
	return list
end

local function set_settings(params)
	for _, s in ipairs(offered(params, "Low Latency")) do params:set(s[1], s[2]) end
end

-- Low Latency shows in the reported latency.
local function check_settings(params, when)
	for _, s in ipairs(offered(params, "Low Latency")) do
		local v = params:get(s[1])
		check(math.abs(v - s[2]) < 1e-3, string.format("%s reads %.4f %s (set %.4f)", s[1], v, when, s[2]))
	end
end

-- The state a saved session holds for the plug-in, replaced by a state
-- document (JSON text) as the plug-in itself would have saved it.
local B64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
local function base64_decode(text)
	text = text:gsub("[^%w%+/]", "")
	local out, acc, bits = {}, 0, 0
	for i = 1, #text do
		acc = (acc << 6) | (B64:find(text:sub(i, i), 1, true) - 1)
		bits = bits + 6
		if bits >= 8 then
			bits = bits - 8
			out[#out + 1] = string.char((acc >> bits) & 255)
		end
	end
	return table.concat(out)
end
local function base64_encode(data)
	local out = {}
	for i = 1, #data, 3 do
		local a, b, c = data:byte(i, i + 2)
		local n = (a << 16) | ((b or 0) << 8) | (c or 0)
		for k = 0, 3 do
			if k <= (#data - i + 1) then
				local v = (n >> (18 - 6 * k)) & 63
				out[#out + 1] = B64:sub(v + 1, v + 1)
			else
				out[#out + 1] = "="
			end
		end
	end
	return table.concat(out)
end
-- The framework's text form of a memory block (its LV2 state string): the
-- size, a dot, then six bits at a time from the lowest bit of the first
-- byte on.
local JUCE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
local function juce_base64(data)
	local out, acc, bits = {}, 0, 0
	for i = 1, #data do
		acc = acc | (data:byte(i) << bits)
		bits = bits + 8
		while bits >= 6 do
			out[#out + 1] = JUCE64:sub((acc & 63) + 1, (acc & 63) + 1)
			acc, bits = acc >> 6, bits - 6
		end
	end
	if bits > 0 then out[#out + 1] = JUCE64:sub((acc & 63) + 1, (acc & 63) + 1) end
	return #data .. "." .. table.concat(out)
end

local function put_state(dir, xml, doc)
	if FORMAT == "vst3" then
		-- A VST3 preset stream: "VST3", version, class id, the chunk list's
		-- offset; the component's data (our document, then the framework's
		-- private data); the list ("Comp" alone: offset and size).
		local n
		xml, n = xml:gsub("<chunk>([^<]*)</chunk>", function(b64)
			local old = base64_decode(b64)
			local list_at = string.unpack("<i8", old, 41)
			local count = string.unpack("<i4", old, list_at + 5)
			if old:sub(1, 4) ~= "VST3" or old:sub(list_at + 1, list_at + 4) ~= "List" or count ~= 1 then
				fatal("the saved VST3 state is not a component-only preset stream")
			end
			local doc_end = old:find("\0", 49, true) or (list_at + 1)
			local private = old:sub(doc_end, list_at)
			local size = #doc + #private
			return "<chunk>" .. base64_encode(old:sub(1, 40) .. string.pack("<i8", 48 + size) .. doc .. private ..
				"List" .. string.pack("<i4", 1) .. "Comp" .. string.pack("<i8", 48) .. string.pack("<i8", size)) .. "</chunk>"
		end)
		if n ~= 1 then fatal("the saved session holds " .. n .. " VST3 states, wanted 1") end
		return xml
	end
	local id, state_dir = xml:match('<Processor id="(%d+)" name="Quavel"[^>]-type="lv2".-<lv2 [^>]-state%-dir="([^"]+)"')
	if not id then fatal("the saved session holds no LV2 state folder") end
	local path = dir .. "/plugins/" .. id .. "/" .. state_dir .. "/state.ttl"
	local f = io.open(path, "rb")
	if not f then fatal("cannot read " .. path) end
	local ttl = f:read("a"); f:close()
	local n
	ttl, n = ttl:gsub('(:StateString> ")[^"]*"', function(head) return head .. juce_base64(doc) .. '"' end)
	if n ~= 1 then fatal("no state string in " .. path) end
	f = assert(io.open(path, "wb")); f:write(ttl); f:close()
	return xml
end

-- Opens the engine at a block size and builds the session: the plug-in
-- found by name (VST3) or URI (LV2), exactly once; with opts.stereo, first
-- inserted on a stereo track as well (then removed); inserted on the mono
-- track "Voice". Saved and closed; then the input is put on the track, the
-- saved plug-in state replaced by opts.state's document when given, and the
-- session loaded again. Returns the track's plug-in processor.
local function build_session(opts)
	if AudioEngine:set_backend("None (Dummy)", "Unit-Test", ""):isnil() then fatal("no Dummy backend") end
	if AudioEngine:set_buffer_size(opts.block) ~= 0 then fatal("cannot set block size " .. opts.block) end
	local dir, name = WORK .. "/daw", "daw"
	if create_session(dir, name, RATE) == nil then fatal("cannot create session " .. dir) end
	say("engine", AudioEngine:current_backend_name(), "rate", Session:nominal_sample_rate(), "block",
		Session:get_block_size())

	local listed = 0
	for p in ARDOUR.LuaAPI.list_plugins():iter() do
		if p.type == PT and ((FORMAT == "vst3" and p.name == PLUGIN) or (FORMAT == "lv2" and p.unique_id == PLUGIN)) then
			say("listed", FORMAT, "name=" .. p.name, "id=" .. p.unique_id, "maker=" .. p.creator)
			listed = listed + 1
		end
	end
	if listed ~= 1 then fatal(string.format("Ardour lists %d %s plug-ins named %s, wanted 1", listed, FORMAT, PLUGIN)) end

	local function insert(channels, track_name)
		local tl = Session:new_audio_track(channels, 2, nil, 1, track_name, ARDOUR.PresentationInfo.max_order,
			ARDOUR.TrackMode.Normal, true)
		if tl:size() ~= 1 then fatal("cannot add a track") end
		local track = tl:front()
		track:input():disconnect_all(nil) -- the region plays, nothing from the backend
		local proc = ARDOUR.LuaAPI.new_plugin(Session, PLUGIN, PT, "")
		if proc:isnil() then fatal("cannot instantiate the " .. FORMAT .. " plug-in " .. PLUGIN) end
		if track:add_processor_by_index(proc, 0, nil, true) ~= 0 then fatal("cannot add the plug-in to " .. track_name) end
		local pi = proc:to_insert()
		local info = pi:plugin(0):get_info()
		local what = string.format("%s track: plug-in in %d out %d (its own buses: in %d, out %d), active %s",
			track_name, pi:input_streams():n_audio(), pi:output_streams():n_audio(), pi:natural_input_streams():n_audio(),
			pi:natural_output_streams():n_audio(), tostring(proc:active()))
		-- One input bus: mono by default as a VST3; an LV2's ports are one
		-- stereo group.
		local natural_in = (FORMAT == "vst3") and 1 or 2
		check(proc:active() and pi:input_streams():n_audio() == channels and pi:output_streams():n_audio() == 2
			and pi:natural_input_streams():n_audio() == natural_in and pi:natural_output_streams():n_audio() == 2
			and info.n_outputs:n_audio() == 2, what)
		check(pi:input_streams():n_midi() <= 1, track_name .. " track: at most one MIDI input")
		return track
	end
	if opts.stereo then
		-- Checked, then taken out again: the stereo track has no region and
		-- passes nothing to the master bus.
		local stereo = insert(2, "Stereo")
		if stereo:remove_processor(stereo:nth_plugin(0), nil, true) ~= 0 then fatal("cannot remove a plug-in") end
		stereo = nil
	end
	local voice = insert(1, "Voice")
	voice = nil
	check_binary()
	collectgarbage()
	if Session:save_state("", false, false, false, false, false) ~= 0 then fatal("cannot save the session") end
	close_session()

	-- The input as a Source, a whole-file Region and a Region at 0 on the
	-- track's playlist; the session range is the input's length.
	local xml_path = dir .. "/" .. name .. ".ardour"
	local f = assert(io.open(xml_path, "rb")); local xml = f:read("a"); f:close()
	local audiofiles = dir .. "/interchange/" .. name .. "/audiofiles/"
	assert(os.execute("cp '" .. opts.input .. "' '" .. audiofiles .. "input.wav'"))
	local scps = int(xml:match('superclocks%-per%-second="(%d+)"'))
	if not scps or (scps * opts.nsamples) % RATE ~= 0 then fatal("cannot convert the length to superclock") end
	local len = "a" .. math.tointeger(scps * opts.nsamples // RATE)
	local idc = int(xml:match('<Session [^>]-id%-counter="(%d+)"'))
	local sid, wid, rid, lid = idc + 1, idc + 2, idc + 3, idc + 4
	local function region(id, rname, whole)
		return string.format('<Region name="%s" muted="0" opaque="1" locked="0" video-locked="0" automatic="%d" ' ..
			'whole-file="%d" import="1" external="0" sync-marked="0" left-of-split="0" right-of-split="0" hidden="0" ' ..
			'position-locked="0" valid-transients="0" start="a0" length="%s@a0" sync-position="a0" ancestral-start="a0" ' ..
			'ancestral-length="a0@a0" stretch="1" shift="1" layering-index="0" tags="" contents="0" envelope-active="0" ' ..
			'default-fade-in="0" default-fade-out="0" fade-in-active="0" fade-out-active="0" scale-amplitude="1" ' ..
			'id="%d" type="audio" first-edit="nothing" source-0="%d" master-source-0="%d" channels="1"/>',
			rname, whole, whole, len, id, sid, sid)
	end
	local n
	local function sub(pat, rep, what)
		xml, n = xml:gsub(pat, function() return rep end)
		if n ~= 1 then fatal("session file: cannot patch " .. what) end
	end
	sub('<Sources/>', '<Sources>\n    <Source name="input.wav" type="audio" flags="" id="' .. sid ..
		'" channel="0" origin="" gain="1"/>\n  </Sources>', "Sources")
	sub('<Regions/>', '<Regions>\n    ' .. region(wid, "input", 1) .. '\n  </Regions>', "Regions")
	sub('<Locations/>', '<Locations>\n    <Location id="' .. lid .. '" name="session" start="a0" end="' .. len ..
		'" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/>\n  </Locations>', "Locations")
	xml, n = xml:gsub('(<Playlist [^>]-name="Voice"[^>]-)/>', function(head)
		return head .. '>\n      ' .. region(rid, "input.1", 0) .. '\n    </Playlist>' end)
	if n ~= 1 then fatal("session file: cannot patch the playlist") end
	xml = xml:gsub('(<Session [^>]-id%-counter=")%d+', '%1' .. (idc + 10))
	if opts.state and opts.state ~= "" then
		local sf = io.open(opts.state, "rb")
		if not sf then fatal("cannot read " .. opts.state) end
		xml = put_state(dir, xml, sf:read("a"))
		sf:close()
	end
	f = assert(io.open(xml_path, "wb")); f:write(xml); f:close()
	return dir, name
end

local function load(dir, name)
	if load_session(dir, name) == nil then fatal("cannot load the session " .. dir) end
	local unknown = Session:unknown_processors()
	for u in unknown:iter() do say("unknown processor", u) end
	if not unknown:empty() then fatal("Ardour could not restore the plug-in") end
	local tr = Session:route_by_name("Voice"):to_track()
	if tr:isnil() then fatal("the track is missing after the reload") end
	local pr = tr:nth_plugin(0)
	if pr:isnil() then fatal("the plug-in is missing after the reload") end
	check(pr:active(), "the plug-in is active after the reload")
	check(tr:playlist():region_list():size() == 1, "the input region is on the track")
	return tr, pr
end

local function latency(pr)
	return pr:to_insert():signal_latency()
end

-- Runs the engine (the plug-in processing) for a while, so a change set
-- from here is taken before the next step.
local function settle(seconds) sleep(seconds or 1) end

local exporter
local function export(name, nsamples)
	exporter = Session:simple_export()
	if not exporter:set_preset(env("DAW_EXPORT_PRESET")) then fatal("export format preset not found") end
	exporter:set_folder(WORK .. "/export")
	exporter:set_name(name)
	exporter:set_range(0, nsamples)
	if not exporter:check_outputs() then fatal("no master-bus outputs to export") end
	local t1 = ARDOUR.LuaAPI.monotonic_time()
	if not exporter:run_export() then fatal("export " .. name .. " failed") end
	local t2 = ARDOUR.LuaAPI.monotonic_time()
	say(string.format("export %s: %.2f s of audio in %.2f s", name, nsamples / RATE, (t2 - t1) / 1e6))
	say("export done " .. name)
end

local function finish()
	say("exports finished")
	exporter = nil
	collectgarbage()
	close_session()
	local sf = assert(io.open(env("DAW_STATUS"), "w")); sf:write("DONE\n"); sf:close()
end

local N = int(env("DAW_NSAMPLES"))
local INPUT = env("DAW_INPUT")

if CHECK == "session" then
	-- Inserted on both kinds of track; a factory preset with Low Latency on
	-- in the saved state; key, scale, strength, mastering and MIDI mode set
	-- as a host sets them; saved and restored; the latency follows Low
	-- Latency; exported (the full mode: "session-full").
	local dir, name = build_session({ block = 1024, input = INPUT, nsamples = N, stereo = true, state = env("DAW_STATE") })
	local tr, pr = load(dir, name)
	local params = Params.of(pr)
	set_settings(params)
	settle()
	check_settings(params, "once set")
	if Session:save_state("", false, false, false, false, false) ~= 0 then fatal("cannot save the session") end
	params, pr, tr = nil, nil, nil
	collectgarbage()
	close_session()
	tr, pr = load(dir, name)
	params = Params.of(pr)
	check_binary()
	settle()
	if FORMAT == "vst3" then
		check_settings(params, "after the session is restored")
	else
		-- Ardour 7.3 keeps its own copy of an LV2 plug-in's property values,
		-- which a reload does not fill from the restored plug-in (they read
		-- 0 here): the restore is checked by the latency and the export.
		for _, s in ipairs(offered(params, "Low Latency")) do
			say(string.format("Ardour's control of %s reads %.4f after the reload (not compared)", s[1], params:get(s[1])))
		end
	end
	check(latency(pr) == 256, "latency " .. latency(pr) .. " samples with Low Latency on (wanted 256)")
	export("live", N)
	params, pr, tr = nil, nil, nil
	finish()
elseif CHECK == "session-full" then
	-- The same settings with Low Latency off, in a new session: the full
	-- mode's latency and export.
	local dir, name = build_session({ block = 1024, input = INPUT, nsamples = N, state = env("DAW_STATE") })
	local tr, pr = load(dir, name)
	local params = Params.of(pr)
	set_settings(params)
	settle()
	check(latency(pr) == 1024, "latency " .. latency(pr) .. " samples with Low Latency off (wanted 1024)")
	export("full", N)
	params, pr, tr = nil, nil, nil
	finish()
elseif CHECK == "automation" then
	-- Key automated as a step from C to D at DAW_STEP seconds; exported to
	-- DAW_EXPORT_NAME.
	local dir, name = build_session({ block = int(env("DAW_BLOCK")), input = INPUT, nsamples = N })
	local tr, pr = load(dir, name)
	local params = Params.of(pr)
	local ac, cl, e = params:automation("Key")
	if ac:isnil() or cl:isnil() then fatal("Ardour offers no automation of Key") end
	local at = math.tointeger(math.floor(tonumber(env("DAW_STEP")) * RATE))
	cl:set_interpolation(0) -- a step, no ramp between the points
	cl:add(Temporal.timepos_t(0), e.lower, false, false)
	cl:add(Temporal.timepos_t(at), e.lower + (2 / 11) * (e.upper - e.lower), false, false)
	ac:set_automation_state(ARDOUR.AutoState.Play)
	say("Key automated from C to D at sample", at)
	export(env("DAW_EXPORT_NAME"), N)
	ac, cl, params, pr, tr = nil, nil, nil, nil, nil
	finish()
elseif CHECK == "buffer-size" then
	-- Every setting survives the session's buffer size going from 1024 to
	-- 256 to 2048 samples; then exported.
	local dir, name = build_session({ block = 1024, input = INPUT, nsamples = N, state = env("DAW_STATE") })
	local tr, pr = load(dir, name)
	local params = Params.of(pr)
	set_settings(params)
	settle()
	check_settings(params, "at 1024 samples")
	check(latency(pr) == 256, "latency " .. latency(pr) .. " samples with Low Latency on (wanted 256)")
	for _, block in ipairs({ 256, 2048 }) do
		if AudioEngine:set_buffer_size(block) ~= 0 then fatal("cannot set the buffer size to " .. block) end
		settle()
		check(Session:get_block_size() == block, "the session runs at " .. Session:get_block_size() .. " samples")
		check_settings(params, "after the change to " .. block .. " samples")
		check(latency(pr) == 256, "latency " .. latency(pr) .. " samples after the change to " .. block .. " samples")
	end
	export("resized", N)
	params, pr, tr = nil, nil, nil
	finish()
elseif CHECK == "long-session" then
	-- A long input at a small block: the export itself is the check.
	local dir, name = build_session({ block = int(env("DAW_BLOCK")), input = INPUT, nsamples = N })
	local tr, pr = load(dir, name)
	export("long", N)
	pr, tr = nil, nil
	finish()
else
	fatal("unknown check " .. tostring(CHECK))
end
