// Writes the bundle's two description files from the knob table the VST
// answers with, so that the plug-in's ports can never drift from it:
//   vambrix_lv2_ttl BUNDLE_FOLDER BINARY_NAME
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/engine_state.h"
#include "engine/engine.h"
#include "lv2/lv2_ports.h"
#include "knobs/knob_table.h"

#ifndef VAMBRIX_LV2_URI
#error "the build names the plug-in's URI"
#endif

namespace vambrix::lv2 {
namespace {

// Each prefix used in either half of the description has to be declared here, because an
// undeclared one makes the whole file unreadable to a Turtle parser; rdf, for one, serves just the
// scale points' rdf:value.
constexpr const char* PREFIXES =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// Goes unescaped between double quotes, so it may hold no double quote, backslash or line break.
// The 2334 is plain text, while the latency port takes ENGINE_LATENCY_FRAMES: change them
// together.
constexpr const char* DESCRIPTION =
    "Five-band loudness processor: wideband AGC, five band compressors and limiters, a final "
    "look-ahead limiter. It reads the same settings file and writes the same status page as "
    "the VST plug-in (Vambrix.in and Vambrix.html in the home folder); the knobs move the "
    "engine's values as the VST's knobs do, and the settings file rewrites the keys it holds "
    "about once a second. Its look-ahead delays the audio by 2334 frames, reported as "
    "latency. The engine keeps its 44.1 kHz time constants and never reads the host's rate: "
    "at another rate all its times shrink by 44100/rate.";

// Nine significant digits are enough to tell any two floats apart, and %g drops trailing zeros:
// 0.5 gives "0.5" and 20.0 gives "20".
std::string number(double x) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

// A C identifier from the knob's name: lower case, other characters as
// one underscore, and an underscore before a leading digit.
std::string symbolOf(std::string_view name) {
    std::string symbol;
    // For example "Band 2 (Hi)" becomes "band_2_hi_" in this loop and "band_2_hi" after the trim
    // below. Separators before the first letter or digit add nothing, as the symbol is still
    // empty.
    for (char c : name) {
        // The character functions are undefined for negative values, which a plain char can hold.
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u)) {
            symbol += static_cast<char>(std::tolower(u));
        } else if (!symbol.empty() && symbol.back() != '_') {
            symbol += '_';
        }
    }
    while (!symbol.empty() && symbol.back() == '_') symbol.pop_back();
    // LV2 symbols may not start with a digit, so "2nd" becomes "_2nd". A name without letters or
    // digits stays empty.
    if (!symbol.empty() && std::isdigit(static_cast<unsigned char>(symbol.front())))
        symbol.insert(symbol.begin(), '_');
    return symbol;
}

// An inline unit node for units that the vocabulary has no term for here. The %f is not formatted
// by this program: it reaches the file as it stands, for the host to put the value in, as in "%f
// dB/s".
std::string customUnit(std::string_view label, std::string_view meaning) {
    std::string unit = "[ a units:Unit ; rdfs:label \"";
    unit.append(meaning).append("\" ; units:symbol \"").append(label);
    unit.append("\" ; units:render \"%f ").append(label).append("\" ]");
    return unit;
}

// The unit a knob's label names; empty for a knob without one.
std::string unitOf(std::string_view label) {
    if (label == "dB") return "units:db";
    if (label == "s") return "units:s";
    if (label == "%") return "units:pc";
    if (label == "us") return customUnit(label, "microseconds");
    if (label == "dB/s") return customUnit(label, "decibels per second");
    if (label.empty()) return "";
    // A new label in the knob table stops the run here until it is given a unit above, rather than
    // yielding a port without one.
    throw std::runtime_error("no LV2 unit for the label " + std::string(label));
}

void audioPort(std::ostream& out, uint32_t index, bool input, const char* symbol,
               const char* name) {
    out << "    lv2:port [\n        a lv2:" << (input ? "Input" : "Output")
        << "Port, lv2:AudioPort ;\n        lv2:index " << index << " ;\n        lv2:symbol \""
        << symbol << "\" ;\n        lv2:name \"" << name << "\"\n    ] ;\n";
}

void knobPort(std::ostream& out, int32_t knob, const EngineState& atLoad) {
    using namespace knobs;
    // The range is found by writing both ends of the host's 0 to 1 travel and reading back the
    // resulting field in the knob's unit. A knob that falls as it is turned up, say from 10 to 2,
    // still gets minimum 2 and maximum 10.
    const double atZero = unitFromField(knob, fieldAfterWrite(knob, 0.0f));
    const double atOne = unitFromField(knob, fieldAfterWrite(knob, 1.0f));
    const double low = std::min(atZero, atOne), high = std::max(atZero, atOne);
    // The value at load need not be one the knob can reach, and a port's default must lie within
    // its minimum and maximum.
    const double start = std::clamp(unitFromField(knob, readField(atLoad, knob)), low, high);
    out << "    lv2:port [\n        a lv2:InputPort, lv2:ControlPort ;\n        lv2:index "
        << PORT_FIRST_KNOB + static_cast<uint32_t>(knob) << " ;\n        lv2:symbol \""
        << symbolOf(parameterName(knob)) << "\" ;\n        lv2:name \"" << parameterName(knob)
        << "\" ;\n        lv2:default " << number(start) << " ;\n        lv2:minimum "
        << number(low) << " ;\n        lv2:maximum " << number(high);
    // From here on each optional property writes its own " ;" in front, so the port block closes
    // correctly whichever of them are present.
    const std::string unit = unitOf(parameterLabel(knob));
    if (!unit.empty()) out << " ;\n        units:unit " << unit;
    switch (knobScale(knob)) {
        case KnobScale::Continuous: break;
        case KnobScale::Toggle: out << " ;\n        lv2:portProperty lv2:toggled"; break;
        case KnobScale::Positions:
            // The values run from 0 to SWITCH_POSITIONS - 1, and every knob of this scale gets the
            // same set of positions.
            out << " ;\n        lv2:portProperty lv2:integer, lv2:enumeration";
            for (int32_t position = 0; position < SWITCH_POSITIONS; ++position)
                out << " ;\n        lv2:scalePoint [ rdfs:label \""
                    << switchPositionName(position) << "\" ; rdf:value " << position << " ]";
            break;
    }
    out << "\n    ] ;\n";
}

// Output ports carry no default, and the unit is fixed to dB, which is why the latency port is not
// written through here.
void meterPort(std::ostream& out, uint32_t index, const std::string& symbol,
               const std::string& name, double low, double high) {
    out << "    lv2:port [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index "
        << index << " ;\n        lv2:symbol \"" << symbol << "\" ;\n        lv2:name \"" << name
        << "\" ;\n        lv2:minimum " << number(low) << " ;\n        lv2:maximum "
        << number(high) << " ;\n        units:unit units:db\n    ] ;\n";
}

// Builds one long Turtle statement about the plug-in. Each port writer ends with " ;" so that
// another can follow, in whatever order they are called.
std::string pluginDescription() {
    std::ostringstream out;
    out << PREFIXES << "<" << VAMBRIX_LV2_URI << ">\n"
        << "    a lv2:Plugin, lv2:DynamicsPlugin, doap:Project ;\n"
        << "    doap:name \"Vambrix\" ;\n"
        << "    doap:maintainer [ foaf:name \"Vambrix\" ; foaf:homepage <" << VAMBRIX_LV2_HOMEPAGE
        << "> ] ;\n"
        << "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n"
        << "    rdfs:comment \"" << DESCRIPTION << "\" ;\n";
    audioPort(out, PORT_IN_LEFT, true, "in_l", "In L");
    audioPort(out, PORT_IN_RIGHT, true, "in_r", "In R");
    audioPort(out, PORT_OUT_LEFT, false, "out_l", "Out L");
    audioPort(out, PORT_OUT_RIGHT, false, "out_r", "Out R");
    // The knobs' defaults are read from an engine state as it stands after loading, not from a
    // second list.
    EngineState atLoad;
    resetEngineToLoad(atLoad);
    for (int32_t knob = 0; knob < knobs::HOST_PARAMETER_COUNT; ++knob) knobPort(out, knob, atLoad);
    out << "    lv2:port [\n        a lv2:OutputPort, lv2:ControlPort ;\n        lv2:index "
        << PORT_LATENCY << " ;\n        lv2:symbol \"latency\" ;\n        lv2:name \"Latency\" ;\n"
        << "        lv2:designation lv2:latency ;\n"
        << "        lv2:portProperty lv2:reportsLatency, lv2:integer ;\n"
        << "        lv2:minimum 0 ;\n        lv2:maximum " << ENGINE_LATENCY_FRAMES << " ;\n"
        << "        units:unit units:frame\n    ] ;\n";
    meterPort(out, PORT_AGC_GAIN, "agc_gain", "AGC gain", -AGC_GAIN_METER_DB, AGC_GAIN_METER_DB);
    // Symbols count from 1 and indices from 0: band 0 is "reduction_1" at PORT_FIRST_REDUCTION.
    for (uint32_t band = 0; band < BANDS; ++band) {
        const std::string n = std::to_string(band + 1);
        meterPort(out, PORT_FIRST_REDUCTION + band, "reduction_" + n, "Gain reduction " + n, 0.0,
                  REDUCTION_METER_DB);
    }
    // Searching from the end finds the semicolon after the last port's bracket, so those in the
    // description text do no harm. Anything added after the ports must also end with " ;".
    std::string text = out.str();
    text.replace(text.rfind(';'), 1, ".");  // the last port ends the statement
    return text;
}

// Both names are relative to the bundle folder. The binary's name is put in as given, so it must
// be valid inside a URI, without spaces; the seeAlso name must match the file main writes.
std::string manifest(std::string_view binary) {
    std::ostringstream out;
    out << "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        << "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
        << "<" << VAMBRIX_LV2_URI << ">\n    a lv2:Plugin ;\n    lv2:binary <" << binary
        << "> ;\n    rdfs:seeAlso <Vambrix.ttl> .\n";
    return out.str();
}

// Compares the folded symbols, not the names, since "Band 1" and "Band-1" both become "band_1".
void checkSymbolsDiffer() {
    std::set<std::string> symbols = {"in_l", "in_r", "out_l", "out_r", "latency", "agc_gain"};
    for (int32_t knob = 0; knob < knobs::HOST_PARAMETER_COUNT; ++knob)
        if (!symbols.insert(symbolOf(knobs::parameterName(knob))).second)
            throw std::runtime_error("two ports named " + symbolOf(knobs::parameterName(knob)));
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends the same on every platform.
    std::ofstream file(path, std::ios::binary);
    file << text;
    // Flushing first brings out errors still held back by the buffer; a file that failed to open
    // is caught here too.
    if (!file.flush()) throw std::runtime_error("cannot write " + path);
}

}  // namespace
}  // namespace vambrix::lv2

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s BUNDLE_FOLDER BINARY_NAME\n", argv[0]);
        return 2;
    }
    try {
        using namespace vambrix::lv2;
        // Runs before anything is written, so a clash leaves the folder untouched.
        checkSymbolsDiffer();
        const std::string folder = argv[1];
        writeFile(folder + "/manifest.ttl", manifest(argv[2]));
        // The text is built before the file is opened, so an unknown unit label leaves any earlier
        // Vambrix.ttl as it was, though the manifest is already new.
        writeFile(folder + "/Vambrix.ttl", pluginDescription());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vambrix_lv2_ttl: %s\n", error.what());
        return 1;
    }
    return 0;
}
