/*
 * Converts parameter text to typed values and back, builds the type and range info texts shown for
 * keys, and implements Parameter, a tag with an ordered list of string values and an info text.
 * Each parse specialisation reads text with a single stream extraction that must consume all of
 * it. The Parameter getters pass value n through parse and log a warning when a present value does
 * not read. An empty tag marks a Parameter invalid: it holds no values and its getters return
 * empty text.
 */
#include "vova/Parameter.h"

#include <sstream>

#include "vezaracommon/userlog.h"

namespace VOVA {

namespace {

// The component tag of the reading warnings.
const char *const kReadLogTag = "VOVA_PARAMETER";

// One formatted extraction of a T without skipping leading white space, into
// a value preset to 0. Complete only when the whole text was consumed.
template <typename T> T extract(const std::string &str, bool &isOk)
{
    // The value read so far is returned even when isOk is false: "12abc" gives 12 with isOk false,
    // " 5" fails on the leading space, and an empty text fails with the preset value.
    T value = T();
    std::istringstream iss(str);
    iss >> std::noskipws >> value;
    isOk = !iss.fail() && iss.eof();
    return value;
}

// Default stream formatting, so floating values print with six significant digits.
template <typename T> std::string streamed(const T &value)
{
    std::ostringstream oss;
    oss << value;
    return oss.str();
}

// Declared only, so a type without one of these specialisations fails to link; short reports
// itself as "int".
template <typename T> const char *typeWord();
template <> const char *typeWord<int>() { return "int"; }
template <> const char *typeWord<short>() { return "int"; }
template <> const char *typeWord<unsigned int>() { return "unsigned"; }
template <> const char *typeWord<float>() { return "float"; }
template <> const char *typeWord<double>() { return "double"; }

// E.g. an int key with min 1 and max 3 reads "int range=[1,3]".
template <typename T> std::string rangeInfo(const ParamDef<T> &def)
{
    return std::string(typeWord<T>()) + " range=[" + toString<T>(def.min) + "," + toString<T>(def.max) +
           "]";
}

// E.g. four floats between 0 and 1 read "float[4] range=[0,1]".
template <typename T> std::string rangeInfo(const ParamDefArray<T> &def)
{
    return std::string(typeWord<T>()) + "[" + toString<unsigned int>(def.n) + "] range=[" +
           toString<T>(def.min) + "," + toString<T>(def.max) + "]";
}

}  // namespace

// --- text to value ---

template <> int parse<int>(const std::string &str, bool &isOk) { return extract<int>(str, isOk); }

template <> short parse<short>(const std::string &str, bool &isOk) { return extract<short>(str, isOk); }

// The stream extraction of an unsigned number accepts a minus sign and wraps
// the value ("-3" would become 4294967293 and then clamp to the key's
// maximum); a negative text is not an unsigned number, so it does not parse.
template <> unsigned int parse<unsigned int>(const std::string &str, bool &isOk)
{
    if (!str.empty() && str[0] == '-') {
        isOk = false;
        return 0;
    }
    // Only a minus at the very start is caught here; a minus after spaces fails anyway, since
    // extract does not skip white space.
    return extract<unsigned int>(str, isOk);
}

template <> float parse<float>(const std::string &str, bool &isOk) { return extract<float>(str, isOk); }

template <> double parse<double>(const std::string &str, bool &isOk) { return extract<double>(str, isOk); }

// Reads one word: text holding white space, or empty text, is not ok, and get<std::string> then
// falls back to its default.
template <> std::string parse<std::string>(const std::string &str, bool &isOk)
{
    return extract<std::string>(str, isOk);
}

// Any nonzero integer is true: "2" gives true, and "1.5" reads 1 and gives true but with isOk
// false.
template <> bool parse<bool>(const std::string &str, bool &isOk) { return parse<int>(str, isOk) != 0; }

template <> unsigned char parse<unsigned char>(const std::string &str, bool &isOk)
{
    // A flag, not a number: any nonzero integer stores 1, matching toString<unsigned char>, which
    // prints only 1 or 0.
    return parse<int>(str, isOk) != 0 ? 1 : 0;
}

template <> char parse<char>(const std::string &str, bool &isOk)
{
    // Keeps the low eight bits of the integer: "300" gives 44, and "255" gives the char whose byte
    // is 0xFF, which toString<char> prints back as 255.
    return static_cast<char>(static_cast<unsigned char>(parse<int>(str, isOk) & 0xFF));
}

// --- value to text ---

template <> std::string toString<bool>(const bool &value) { return value ? "1" : "0"; }

template <> std::string toString<unsigned char>(const unsigned char &value) { return value ? "1" : "0"; }

template <> std::string toString<char>(const char &value)
{
    return toString<int>(static_cast<int>(static_cast<unsigned char>(value)));
}

template <> std::string toString<int>(const int &value) { return streamed(value); }

template <> std::string toString<short>(const short &value) { return streamed(value); }

template <> std::string toString<unsigned int>(const unsigned int &value) { return streamed(value); }

template <> std::string toString<unsigned short>(const unsigned short &value) { return streamed(value); }

// Widened to double before printing; with six significant digits 0.1f still prints as "0.1".
template <> std::string toString<float>(const float &value) { return streamed(static_cast<double>(value)); }

template <> std::string toString<double>(const double &value) { return streamed(value); }

template <> std::string toString<std::string>(const std::string &value) { return value; }

// --- info texts ---

std::string getParameterInfo(const ParamDef<int> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDef<short> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDef<unsigned int> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDef<float> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDef<double> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefArray<short> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefArray<int> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefArray<unsigned int> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefArray<float> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefArray<double> &def) { return rangeInfo(def); }
std::string getParameterInfo(const ParamDefSingle<bool> &) { return "bool {0,1}"; }
std::string getParameterInfo(const ParamDefSingle<std::string> &) { return "string"; }

// --- Parameter ---

Parameter::Parameter(const std::string &t, const std::string &value) : tag(t), validParameter(!t.empty())
{
    if (validParameter)
        addValue(value);  // an empty value leaves the entry valid without values
}

// The values are copied as given, without the empty-text check that addValue makes.
Parameter::Parameter(const std::string &t, const std::vector<std::string> &vals)
    : tag(t), validParameter(!t.empty())
{
    if (validParameter)
        values = vals;
}

// An invalid parameter refuses every value with QOV_ERROR_FAILURE; an empty text is refused with
// QOV_ERROR_INVALID_ARGUMENT and the list stays unchanged.
QOV_RESULT Parameter::addValue(const std::string &newValue)
{
    if (!validParameter)
        return QOV_ERROR_FAILURE;
    if (newValue.empty())
        return QOV_ERROR_INVALID_ARGUMENT;
    values.push_back(newValue);
    return QOV_SUCCESS;
}

// Returns *this so the info can be chained onto a new Parameter.
Parameter &Parameter::setInfo(const std::string &newInfo)
{
    info = newInfo;
    return *this;
}

std::string Parameter::getString(unsigned int n) const
{
    if (!validParameter || n >= values.size())
        return std::string();
    return values[n];
}

// Unlike the one-argument form this returns defVal for a missing value, but an invalid parameter
// still gives empty text, not defVal.
std::string Parameter::getString(unsigned int n, const std::string &defVal) const
{
    if (!validParameter)
        return std::string();
    if (n >= values.size())
        return defVal;
    return values[n];
}

// The value text is fetched again through getString, so a missing index prints as empty.
void Parameter::warnUnreadable(unsigned int n, const std::string &outcome) const
{
    LOG_Warning("getParameter", __LINE__, kReadLogTag, "'%s' value %u '%s' %s\n", tag.c_str(), n,
                getString(n).c_str(), outcome.c_str());
}

// Silent when there are no values or exactly as many as the caller took; e.g. three values for a
// key that takes one warn that the extra ones are ignored.
void Parameter::checkValueCount(unsigned int taken) const
{
    if (values.empty() || values.size() == taken)
        return;
    LOG_Warning("getParameter", __LINE__, kReadLogTag, "'%s' gives %u value(s) for %u: %s\n", tag.c_str(), size(),
                taken, size() < taken ? "the missing ones take their defaults" : "the extra ones are ignored");
}

template <> bool Parameter::get<bool>(unsigned int n, bool &isOk) const
{
    isOk = false;
    const bool value = parse<bool>(getString(n), isOk);
    // A missing value reads as false with isOk false but no warning; only a present value that
    // fails to read, e.g. "yes", is reported.
    if (!isOk && n < values.size())
        warnUnreadable(n, std::string("is not an integer: it reads as ") + toString<bool>(value));
    return value;
}

template <> std::string Parameter::get<std::string>(unsigned int n, const std::string &tDef) const
{
    bool isOk = false;
    std::string value = parse<std::string>(getString(n), isOk);
    // No warning here: a missing or unreadable value simply yields tDef.
    return isOk ? value : tDef;
}

bool operator==(const Parameter &a, const Parameter &b)
{
    // The info text takes no part in equality, so two entries that differ only in info compare
    // equal.
    return a.getTag() == b.getTag() && a.getValues() == b.getValues();
}

bool operator!=(const Parameter &a, const Parameter &b) { return !(a == b); }

}  // namespace VOVA

// E.g. tag OUT_ENC with the one value NONE and info "string" prints "OUT_ENC NONE  // string"
// followed by a newline.
std::ostream &operator<<(std::ostream &os, const VOVA::Parameter &param)
{
    os << param.getTag() << " ";
    for (const std::string &value : param)
        os << value << " ";
    if (!param.getInfo().empty())
        os << " // " << param.getInfo();
    os << std::endl;
    return os;
}
