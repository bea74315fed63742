/*
 * Reads and checks a scenario's cameras.json into a Scenario. LoadScenario confirms the directory
 * and ReadScenarioFile reads the file under size and file-type limits. ParseScenario rejects text
 * that nests too deeply before handing it to the JSON library, and TopLevel walks the tree through
 * Camera, Flash, Usb and the other field readers. Each reader checks types, ranges and known keys
 * and throws BadField with a dotted location such as cameras[0].flash.size, which the public parse
 * functions turn into a ParseError. Relative file names in the result are then resolved against
 * the scenario directory, and ParseCamera runs the same checks on a single camera object.
 */
#include "sim/scenario.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>

namespace sim {

namespace {

using nlohmann::json;

// The largest flash we agree to hold in memory (and in a file).
constexpr uint64_t kMaxFlashSize = 256u * 1024 * 1024;

// Thrown inside the parser only; ParseScenario turns it into a ParseError.
struct BadField {
    std::string message;
};

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
    // Messages read as location, colon, problem: "cameras[0].flash.size: 0 is out of range (1 to
    // 268435456)".
    throw BadField{where + ": " + what};
}

std::string Shown(const json& v) {
    // Gives the value as compact JSON text, so messages show strings with their quotes.
    return v.dump();
}

std::string Member(const std::string& where, const std::string& key) {
    // An empty `where` gives the bare key, so top-level fields are named just "clock" or
    // "cameras".
    return where.empty() ? key : where + "." + key;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    // Only called on characters IsHexDigit accepted, so the last line sees only 'A' to 'F'.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Decimal ("42", "-1") or 0x hexadecimal ("0x1F"); nothing else, no spaces.
std::optional<int64_t> IntegerFromText(std::string_view s) {
    // Only one leading minus is taken: "--1" and "+1" fail in the digit loop, and "-0x10" gives
    // -16.
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s.remove_prefix(1);
    }
    int base = 10;
    // The prefix needs at least one digit after it, so "0x" alone stays decimal and fails on the
    // x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : s) {
        int digit;
        if (base == 16 && IsHexDigit(c)) {
            digit = HexValue(c);
        } else if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else {
            return std::nullopt;
        }
        // The overflow check runs before multiplying, so the magnitude cannot pass the largest
        // int64. "9223372036854775807" passes because (max - 7) / 10 equals the value so far; with
        // a final 8 the bound drops by one and the text fails. The same limit applies to negative
        // numbers.
        if (value > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / base)
            return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

int64_t Integer(const json& v, const std::string& where) {
    // Unsigned JSON numbers are checked first because the library also counts them as integers,
    // and reading a value above the int64 maximum as int64_t would wrap instead of failing.
    if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            Fail(where, Shown(v) + " is too large");
        return static_cast<int64_t>(v.get<uint64_t>());
    }
    if (v.is_number_integer()) return v.get<int64_t>();
    // Strings accept the IntegerFromText forms, so hex such as "0x1F" can be given as text;
    // fractions, booleans and null all fail.
    if (v.is_string()) {
        if (auto n = IntegerFromText(v.get<std::string>())) return *n;
    }
    Fail(where, "expected a number, got " + Shown(v));
}

int64_t Ranged(const json& v, const std::string& where, int64_t lo, int64_t hi) {
    int64_t n = Integer(v, where);
    // Both bounds are inclusive.
    if (n < lo || n > hi) {
        std::ostringstream s;
        s << n << " is out of range (" << lo << " to " << hi << ")";
        Fail(where, s.str());
    }
    return n;
}

uint8_t Byte(const json& v, const std::string& where) {
    return static_cast<uint8_t>(Ranged(v, where, 0, 0xFF));
}

uint32_t U32(const json& v, const std::string& where) {
    return static_cast<uint32_t>(Ranged(v, where, 0, std::numeric_limits<uint32_t>::max()));
}

// A 16-bit register address written as an object key.
uint16_t AddressKey(const std::string& key, const std::string& where) {
    // Register addresses come as object keys, in decimal or 0x hexadecimal, and must lie in 0 to
    // 0xFFFF; "0x1080" and "4224" name the same register.
    auto n = IntegerFromText(key);
    if (!n) Fail(where, "expected a register address as key, got \"" + key + "\"");
    if (*n < 0 || *n > 0xFFFF) Fail(where, "register address " + key + " is out of range");
    return static_cast<uint16_t>(*n);
}

bool Bool(const json& v, const std::string& where) {
    if (!v.is_boolean()) Fail(where, "expected true or false, got " + Shown(v));
    return v.get<bool>();
}

std::string Text(const json& v, const std::string& where) {
    if (!v.is_string()) Fail(where, "expected a string, got " + Shown(v));
    return v.get<std::string>();
}

// Hexadecimal pairs, spaces allowed between them ("c2 20 10", "c22010").
std::vector<uint8_t> Bytes(const json& v, const std::string& where) {
    if (!v.is_string()) Fail(where, "expected a hex byte string, got " + Shown(v));
    const std::string s = v.get<std::string>();
    std::vector<uint8_t> out;
    // Spaces are skipped wherever they fall between pairs, but a pair cannot be split: "c 2" and
    // an odd digit count both fail. An empty string gives no bytes.
    for (size_t i = 0; i < s.size();) {
        if (s[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= s.size() || !IsHexDigit(s[i]) || !IsHexDigit(s[i + 1]))
            Fail(where, "expected hex byte pairs, got " + Shown(v));
        out.push_back(static_cast<uint8_t>(HexValue(s[i]) << 4 | HexValue(s[i + 1])));
        i += 2;
    }
    return out;
}

const json& Array(const json& v, const std::string& where) {
    if (!v.is_array()) Fail(where, "expected a list, got " + Shown(v));
    return v;
}

// An object whose keys must all be known: a misspelt field is an error rather
// than a silently ignored setting.
const json& Object(const json& v, const std::string& where,
                   std::initializer_list<std::string_view> known) {
    if (!v.is_object()) Fail(where, "expected an object, got " + Shown(v));
    // Only keys are checked here; each field's value is checked by its own reader.
    for (const auto& [key, value] : v.items()) {
        bool ok = false;
        for (std::string_view k : known) ok = ok || k == key;
        if (!ok) Fail(Member(where, key), "unknown field");
    }
    return v;
}

// Calls `use(value, where)` when `key` is present.
template <class F>
void Optional(const json& object, const std::string& where, const char* key, F use) {
    // An absent key leaves the field's default in place.
    auto it = object.find(key);
    if (it != object.end()) use(*it, Member(where, key));
}

std::vector<uint32_t> ExchangeNumbers(const json& v, const std::string& where) {
    std::vector<uint32_t> out;
    size_t i = 0;
    for (const json& item : Array(v, where)) {
        // Each item is located as where[i] in messages, and 0 is out of range.
        out.push_back(static_cast<uint32_t>(Ranged(item, where + "[" + std::to_string(i++) + "]", 1,
                                                   std::numeric_limits<uint32_t>::max())));
    }
    return out;
}

std::map<uint16_t, uint8_t> RegisterBytes(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected an object, got " + Shown(v));
    std::map<uint16_t, uint8_t> out;
    for (const auto& [key, value] : v.items()) {
        const std::string at = Member(where, key);
        uint16_t address = AddressKey(key, at);
        // Different keys can name one address, as "0x10" and "16" do; the second is refused rather
        // than overwriting the first.
        if (out.count(address)) Fail(at, "register given twice");
        out[address] = Byte(value, at);
    }
    return out;
}

RomConfig Rom(const json& v, const std::string& where) {
    const json& o =
        Object(v, where, {"address", "code", "version", "byte6", "byte7", "reply_count"});
    RomConfig rom;
    Optional(o, where, "address",
             [&](const json& x, const std::string& at) { rom.address = Ranged(x, at, 0, 0xFFFF); });
    Optional(o, where, "code", [&](const json& x, const std::string& at) {
        rom.code = Text(x, at);
        // Codes longer than 5 characters are refused, so the code fits the ROM reply between
        // offset 3 and the version byte at offset 8.
        if (rom.code.size() > 5) Fail(at, "at most 5 characters, got " + Shown(x));
    });
    Optional(o, where, "version",
             [&](const json& x, const std::string& at) { rom.version = Byte(x, at); });
    Optional(o, where, "byte6",
             [&](const json& x, const std::string& at) { rom.byte6 = Byte(x, at); });
    Optional(o, where, "byte7",
             [&](const json& x, const std::string& at) { rom.byte7 = Byte(x, at); });
    Optional(o, where, "reply_count",
             [&](const json& x, const std::string& at) { rom.replyCount = Byte(x, at); });
    return rom;
}

std::map<uint8_t, std::vector<uint8_t>> FlashIds(const json& v, const std::string& where) {
    if (!v.is_object()) Fail(where, "expected an object, got " + Shown(v));
    std::map<uint8_t, std::vector<uint8_t>> out;
    for (const auto& [key, value] : v.items()) {
        const std::string at = Member(where, key);
        std::string_view k = key;
        // Command keys are exactly two hex digits with an optional 0x, so "9F" and "0x9f" both
        // name command 0x9F and collide.
        if (k.size() > 2 && k[0] == '0' && (k[1] == 'x' || k[1] == 'X')) k.remove_prefix(2);
        if (k.size() != 2 || !IsHexDigit(k[0]) || !IsHexDigit(k[1]))
            Fail(at, "expected a hex command byte as key, got \"" + key + "\"");
        uint8_t command = static_cast<uint8_t>(HexValue(k[0]) << 4 | HexValue(k[1]));
        if (out.count(command)) Fail(at, "command given twice");
        out[command] = Bytes(value, at);
    }
    return out;
}

SpiFlashConfig Flash(const json& v, const std::string& where) {
    const json& o = Object(
        v, where,
        {"file", "size", "ids", "status", "program_command", "write_enable_command", "erase_ms"});
    SpiFlashConfig flash;
    Optional(o, where, "file",
             [&](const json& x, const std::string& at) { flash.file = Text(x, at); });
    Optional(o, where, "size", [&](const json& x, const std::string& at) {
        // The size runs from 1 to 256 MiB (268435456 bytes); 0 is refused.
        flash.size = static_cast<uint32_t>(Ranged(x, at, 1, kMaxFlashSize));
    });
    Optional(o, where, "ids",
             [&](const json& x, const std::string& at) { flash.ids = FlashIds(x, at); });
    Optional(o, where, "status",
             [&](const json& x, const std::string& at) { flash.status = Byte(x, at); });
    Optional(o, where, "program_command",
             [&](const json& x, const std::string& at) { flash.programCommand = Byte(x, at); });
    Optional(o, where, "write_enable_command",
             [&](const json& x, const std::string& at) { flash.writeEnableCommand = Byte(x, at); });
    Optional(o, where, "erase_ms",
             [&](const json& x, const std::string& at) { flash.eraseMs = U32(x, at); });
    return flash;
}

FaultConfig Faults(const json& v, const std::string& where) {
    const json& o = Object(v, where, {"fail_at", "unplug_at", "hang_at", "hang_ms"});
    FaultConfig faults;
    Optional(o, where, "fail_at",
             [&](const json& x, const std::string& at) { faults.failAt = ExchangeNumbers(x, at); });
    Optional(o, where, "unplug_at",
             [&](const json& x, const std::string& at) { faults.unplugAt = U32(x, at); });
    Optional(o, where, "hang_at",
             [&](const json& x, const std::string& at) { faults.hangAt = ExchangeNumbers(x, at); });
    Optional(o, where, "hang_ms",
             [&](const json& x, const std::string& at) { faults.hangMs = U32(x, at); });
    return faults;
}

// "28f03370-6311-4a2e-ba2c-6890eb334016", braces allowed: the form GUIDs are written in.
platform::GUID Guid(const json& v, const std::string& where) {
    std::string s = Text(v, where);
    // The braced form is 38 characters long; stripping both braces leaves the plain 36-character
    // form.
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    // `bad` throws through Fail, so no check after it runs on malformed text.
    const auto bad = [&] { Fail(where, "expected a GUID (xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx)"); };
    if (s.size() != 36) bad();
    std::vector<uint8_t> b;
    for (size_t i = 0; i < s.size();) {
        // With the length fixed at 36 and dashes required at 8, 13, 18 and 23, every hex pair
        // stays inside the string and exactly 16 bytes result.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (s[i++] != '-') bad();
            continue;
        }
        if (!IsHexDigit(s[i]) || !IsHexDigit(s[i + 1])) bad();
        b.push_back(static_cast<uint8_t>(HexValue(s[i]) << 4 | HexValue(s[i + 1])));
        i += 2;
    }
    platform::GUID g{};
    // The first three groups are read as written, most significant byte first:
    // "28f03370-6311-4a2e-..." gives Data1 0x28F03370, Data2 0x6311 and Data3 0x4A2E. The last
    // eight bytes go to Data4 in text order.
    g.Data1 = static_cast<uint32_t>(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3];
    g.Data2 = static_cast<uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<uint16_t>(b[6] << 8 | b[7]);
    std::copy(b.begin() + 8, b.end(), g.Data4);
    return g;
}

UsbConfig Usb(const json& v, const std::string& where) {
    const json& o = Object(v, where, {"vendor", "product", "unit_id", "controls", "unit_guid"});
    UsbConfig usb;
    Optional(o, where, "vendor", [&](const json& x, const std::string& at) {
        usb.vendor = static_cast<uint16_t>(Ranged(x, at, 0, 0xFFFF));
    });
    Optional(o, where, "product", [&](const json& x, const std::string& at) {
        usb.product = static_cast<uint16_t>(Ranged(x, at, 0, 0xFFFF));
    });
    // Entity 0 is the interface itself.
    Optional(o, where, "unit_id", [&](const json& x, const std::string& at) {
        usb.unitId = static_cast<uint8_t>(Ranged(x, at, 1, 0xFF));
    });
    // bmControls holds at most 8 bytes here: selectors 1 to 64.
    Optional(o, where, "controls", [&](const json& x, const std::string& at) {
        // Emplacing before reading keeps an empty list apart from an absent field: "controls": []
        // yields an empty list, not no list.
        usb.controls.emplace();
        size_t i = 0;
        for (const json& item : Array(x, at))
            usb.controls->push_back(
                static_cast<uint8_t>(Ranged(item, at + "[" + std::to_string(i++) + "]", 1, 64)));
    });
    Optional(o, where, "unit_guid",
             [&](const json& x, const std::string& at) { usb.unitGuid = Guid(x, at); });
    return usb;
}

// Node layout: checked together because each field limits the others.
void Nodes(const json& o, const std::string& where, CameraConfig& cam) {
    // xu_node is read first because it sets the default node count and limits the other two
    // fields; -1 means no extension-unit node.
    Optional(o, where, "xu_node", [&](const json& x, const std::string& at) {
        cam.xuNode = static_cast<int32_t>(Ranged(x, at, -1, 0xFFFF));
    });
    // Without "nodes", the count is just large enough to hold the xu_node, so xu_node 3 gives 4
    // nodes.
    cam.nodes = static_cast<uint32_t>(cam.xuNode + 1);
    Optional(o, where, "nodes", [&](const json& x, const std::string& at) {
        // The limit is 0x10000 so the largest xu_node, 0xFFFF, still fits; a count that does not
        // exceed xu_node is refused.
        cam.nodes = static_cast<uint32_t>(Ranged(x, at, 0, 0x10000));
        if (cam.xuNode >= 0 && static_cast<uint32_t>(cam.xuNode) >= cam.nodes) {
            Fail(at, std::to_string(cam.nodes) + " nodes leave no room for xu_node " +
                         std::to_string(cam.xuNode));
        }
    });
    Optional(o, where, "dev_specific_nodes", [&](const json& x, const std::string& at) {
        size_t i = 0;
        for (const json& item : Array(x, at)) {
            const std::string itemAt = at + "[" + std::to_string(i++) + "]";
            // Each entry must be a node below the count, so with 0 nodes the upper bound is -1 and
            // every entry fails. The xu_node is refused here since DeviceSpecific already counts
            // it.
            int64_t node = Ranged(item, itemAt, 0, static_cast<int64_t>(cam.nodes) - 1);
            if (node == cam.xuNode) Fail(itemAt, "is the xu_node");
            cam.devSpecificNodes.push_back(static_cast<uint32_t>(node));
        }
    });
}

CameraConfig Camera(const json& v, const std::string& where) {
    const json& o = Object(v, where,
                           {"name", "path", "bind", "nodes", "xu_node", "dev_specific_nodes",
                            "registers", "read_only", "arch", "command_registers", "rom",
                            "memory_type", "flash", "faults", "latency_us", "usb"});
    CameraConfig cam;
    Optional(o, where, "name",
             [&](const json& x, const std::string& at) { cam.name = Text(x, at); });
    Optional(o, where, "path",
             [&](const json& x, const std::string& at) { cam.path = Text(x, at); });
    Optional(o, where, "bind",
             [&](const json& x, const std::string& at) { cam.bind = Bool(x, at); });
    // Node fields are read together here, not in key order, since nodes and dev_specific_nodes are
    // checked against xu_node.
    Nodes(o, where, cam);
    Optional(o, where, "registers",
             [&](const json& x, const std::string& at) { cam.registers = RegisterBytes(x, at); });
    Optional(o, where, "read_only",
             [&](const json& x, const std::string& at) { cam.readOnly = RegisterBytes(x, at); });
    // 0 and 1 are the two SPI engine maps the chip chooses between.
    Optional(o, where, "arch",
             [&](const json& x, const std::string& at) { cam.arch = Ranged(x, at, 0, 1); });
    Optional(o, where, "command_registers",
             [&](const json& x, const std::string& at) { cam.commandRegisters = Bool(x, at); });
    Optional(o, where, "rom", [&](const json& x, const std::string& at) { cam.rom = Rom(x, at); });
    Optional(o, where, "memory_type",
             [&](const json& x, const std::string& at) { cam.memoryType = Byte(x, at); });
    Optional(o, where, "flash",
             [&](const json& x, const std::string& at) { cam.flash = Flash(x, at); });
    Optional(o, where, "faults",
             [&](const json& x, const std::string& at) { cam.faults = Faults(x, at); });
    Optional(o, where, "latency_us",
             [&](const json& x, const std::string& at) { cam.latencyUs = U32(x, at); });
    Optional(o, where, "usb", [&](const json& x, const std::string& at) { cam.usb = Usb(x, at); });
    return cam;
}

Scenario TopLevel(const json& v) {
    // A non-object top level is named after the file, since it has no field path.
    if (!v.is_object())
        Fail("cameras.json", "expected an object at the top level, got " + Shown(v));
    // Top-level fields are located with an empty path, so messages name them bare.
    const json& o = Object(v, "", {"clock", "latency_us", "trace", "cameras"});
    Scenario scenario;
    Optional(o, "", "clock", [&](const json& x, const std::string& at) {
        // A non-string clock becomes the empty kind and fails with its JSON value shown.
        std::string kind = x.is_string() ? x.get<std::string>() : std::string();
        if (kind == "real") {
            scenario.clock = ClockKind::kReal;
        } else if (kind == "virtual") {
            scenario.clock = ClockKind::kVirtual;
        } else {
            Fail(at, "expected \"real\" or \"virtual\", got " + Shown(x));
        }
    });
    Optional(o, "", "latency_us",
             [&](const json& x, const std::string& at) { scenario.latencyUs = U32(x, at); });
    Optional(o, "", "trace",
             [&](const json& x, const std::string& at) { scenario.trace = Text(x, at); });
    Optional(o, "", "cameras", [&](const json& x, const std::string& at) {
        size_t i = 0;
        for (const json& cam : Array(x, at)) {
            scenario.cameras.push_back(Camera(cam, "cameras[" + std::to_string(i++) + "]"));
        }
    });
    return scenario;
}

// The parser's own message without the library's error-code prefix.
std::string SyntaxMessage(const json::exception& e) {
    std::string what = e.what();
    // Strips everything through the first "] " only when the text starts with the library's
    // "[json.exception" tag; other texts pass unchanged.
    if (auto end = what.find("] ");
        what.rfind("[json.exception", 0) == 0 && end != std::string::npos)
        what.erase(0, end + 2);
    return what;
}

// How deep lists and objects may nest. A scenario needs four levels; a bound
// keeps hostile text from exhausting the stack (the parser's tree and the
// error texts that show a value are built recursively).
constexpr size_t kMaxNesting = 64;

// Whether lists and objects nest deeper than kMaxNesting anywhere in `text`,
// counted outside strings, before anything is built from it.
bool NestsTooDeep(std::string_view text) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    // A quote inside a string ends it only when it is not escaped, and brackets inside strings
    // never count, so text such as "a\"[" adds no depth.
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // The 65th nested opening bracket returns true at once.
            if (++depth > kMaxNesting) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::variant<json, ParseError> Syntax(std::string_view text) {
    // The depth check runs on the raw text before the library builds anything.
    if (NestsTooDeep(text))
        return ParseError{"cameras.json: lists and objects nest deeper than " +
                          std::to_string(kMaxNesting) + " levels"};
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return ParseError{"cameras.json: " + SyntaxMessage(e)};
    }
}

// The largest cameras.json read: far beyond any scenario, short of exhausting memory.
constexpr off_t kMaxScenarioFile = 16 * 1024 * 1024;

// Reads a scenario file, which must be a regular file: a FIFO would block the
// reader and a device such as /dev/zero never ends. Opening does not wait.
bool ReadScenarioFile(const std::string& file, std::string& text, std::string& error) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; fstat then refuses anything
    // but a regular file before any read is tried.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + file + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = "cannot read " + file + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        error = file + " is not a regular file";
        ok = false;
    } else if (st.st_size > kMaxScenarioFile) {
        error = file + " is larger than " + std::to_string(kMaxScenarioFile) + " bytes";
        ok = false;
    }
    char chunk[65536];
    // The loop also stops once more than kMaxScenarioFile bytes are held, so a file that grows
    // after fstat is read at most one chunk past the limit.
    while (ok && text.size() <= static_cast<size_t>(kMaxScenarioFile)) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // An interrupted read is retried, 0 ends the file, and a failure sets the error before
        // leaving the loop.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + file + ": " + std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    // The descriptor is closed on every path; `ok` is false whenever an error message was set.
    return ok;
}

void ResolveFiles(Scenario& scenario, const std::string& dir) {
    // Only the trace and each camera's flash file are file names. ResolvePath leaves an empty name
    // empty, so a camera without a flash file stays without one.
    if (scenario.trace) scenario.trace = ResolvePath(dir, *scenario.trace);
    for (CameraConfig& cam : scenario.cameras) cam.flash.file = ResolvePath(dir, cam.flash.file);
}

}  // namespace

std::variant<Scenario, ParseError> ParseScenario(std::string_view text) {
    // Nesting and syntax errors come back from Syntax already as ParseErrors.
    auto parsed = Syntax(text);
    if (auto* error = std::get_if<ParseError>(&parsed)) return *error;
    try {
        return TopLevel(std::get<json>(parsed));
    } catch (const BadField& e) {
        return ParseError{e.message};
    } catch (const json::exception& e) {
        return ParseError{"cameras.json: " + SyntaxMessage(e)};
    }
}

std::variant<CameraConfig, ParseError> ParseCamera(std::string_view text,
                                                   const std::string& where) {
    auto parsed = Syntax(text);
    if (auto* error = std::get_if<ParseError>(&parsed)) return *error;
    try {
        // `where` is the location the camera's messages start with, like cameras[i] in a full
        // scenario.
        return Camera(std::get<json>(parsed), where);
    } catch (const BadField& e) {
        return ParseError{e.message};
    } catch (const json::exception& e) {
        return ParseError{"cameras.json: " + SyntaxMessage(e)};
    }
}

std::string ResolvePath(const std::string& dir, const std::string& name) {
    // An empty name stays empty and an absolute name is kept as given: "/tmp/f.bin" ignores dir,
    // while "f.bin" under "scen" becomes "scen/f.bin".
    if (name.empty()) return name;
    std::filesystem::path p(name);
    if (p.is_absolute()) return name;
    return (std::filesystem::path(dir) / p).string();
}

std::optional<Scenario> LoadScenario(const std::string& dir, std::string& error) {
    std::error_code ec;
    // The error_code form keeps a filesystem error from throwing; such an error counts as not a
    // directory.
    if (!std::filesystem::is_directory(dir, ec)) {
        error = "scenario directory " + dir + " does not exist or is not a directory";
        return std::nullopt;
    }
    const std::string file = ResolvePath(dir, "cameras.json");
    std::string text;
    if (!ReadScenarioFile(file, text, error)) return std::nullopt;
    auto parsed = ParseScenario(text);
    if (auto* e = std::get_if<ParseError>(&parsed)) {
        // Parse messages are prefixed with the directory; read errors already name the file.
        error = dir + ": " + e->message;
        return std::nullopt;
    }
    Scenario scenario = std::move(std::get<Scenario>(parsed));
    // Paths are resolved only after a successful parse, against the directory given.
    ResolveFiles(scenario, dir);
    return scenario;
}

}  // namespace sim
