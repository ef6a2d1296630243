/*
 * Simulates the camera sensors on a board and feeds their frames to the ISP. install resets all
 * state, loads the scene and sensor delay from the board settings, creates and registers the I2C
 * buses and PHY devices, and attaches one ChipGasketSource to each ISP gasket. Placed chips take
 * their reset and power-down inputs from the wired GPIO lines, and these are re-read on every GPIO
 * change. When the ISP pulls a frame from a gasket, sourceOf picks the running, streaming chip
 * whose enabled PHY feeds that gasket. sendFrame renders the scene with delayed exposure and gain;
 * its delay queue, frame counter and cache are shared by all gaskets.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "simboard/board.h"
#include "simboard/gpio.h"
#include "simboard/i2c_bus.h"
#include "simboard/isp_driver.h"
#include "simboard/sensor_chip.h"
#include "simboard/sensor_phy.h"

namespace simboard {

namespace {

// install creates buses 0 to 3 even when no chip is placed on them; bus() creates higher numbers
// on demand.
constexpr unsigned kDefaultBuses = 4;
// Gaskets 0 to 3 each get a source at install, whether or not any chip will ever feed them.
constexpr unsigned kGaskets = 4;

// Feeds one gasket of the ISP from the chip streaming into it.
class ChipGasketSource : public GasketSource {
public:
    ChipGasketSource(SensorBoard &sensors, unsigned gasket) : m_sensors(sensors), m_gasket(gasket) {}
    // Streaming only while some chip currently qualifies in sourceOf, so it turns false as soon as
    // the chip stops, leaves reset state or its PHY is disabled.
    bool streaming() const override { return m_sensors.sourceOf(m_gasket) != nullptr; }
    // Returns the frame period in nanoseconds from sendFrame, or 0 when no chip feeds this gasket.
    uint64_t nextFrame(BayerFrame &frame) override { return m_sensors.sendFrame(m_gasket, frame); }

private:
    SensorBoard &m_sensors;
    unsigned m_gasket;
};

bool sameDefects(const std::vector<SceneDefect> &a, const std::vector<SceneDefect> &b)
{
    // The four-iterator std::equal makes lists of different lengths unequal. Order matters: the
    // same defects listed in another order count as a different scene.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SceneDefect &x, const SceneDefect &y) {
        return x.x == y.x && x.y == y.y && x.high == y.high;
    });
}

// Scenes that render the same frames (a flickering lamp never does: its
// phase moves from frame to frame).
bool sameScene(const Scene &a, const Scene &b)
{
    // Two scenes with empty defect lists and equal other fields compare equal, so the cached frame
    // is reused.
    return a.map == b.map && a.lightLevel == b.lightLevel && a.colourTemperature == b.colourTemperature &&
           a.lampHz == 0 && b.lampHz == 0 && a.inFocusPosition == b.inFocusPosition &&
           a.focusDepth == b.focusDepth && a.blackLevel == b.blackLevel && sameDefects(a.defects, b.defects);
}

// The board's configuration file: named by the environment, or in its root.
void loadSettings(Board &board, Scene &scene, unsigned &delay)
{
    // The variable only decides whether a failed read is reported; the path itself comes from
    // boardSettingsPath.
    const char *named = std::getenv("VEZARA_SIMBOARD_CONFIG");
    const std::string path = boardSettingsPath(board);
    BoardSettings settings;
    std::vector<std::string> problems;
    // On failure scene and delay keep the values the caller set, which install has just reset to
    // defaults.
    if (!readBoardSettings(path, settings, problems)) {
        if (named && *named)
            std::fprintf(stderr, "simboard: cannot read the board configuration \"%s\"\n", path.c_str());
        return;
    }
    // Problems are reported, but the settings read are still applied.
    for (const std::string &problem : problems)
        std::fprintf(stderr, "simboard: %s\n", problem.c_str());
    scene = settings.scene;
    delay = settings.sensorDelay;
}

bool sameFormat(const ChipFrameFormat &a, const ChipFrameFormat &b)
{
    // frameRate is not compared, so a change of rate alone does not force sendFrame to render
    // again.
    return a.width == b.width && a.height == b.height && a.bitDepth == b.bitDepth &&
           a.mosaic == b.mosaic;
}

}  // namespace

SensorBoard &SensorBoard::instance()
{
    // Function-local static: built on the first call, and its initialisation is thread-safe under
    // C++11.
    static SensorBoard sensors;
    return sensors;
}

void SensorBoard::install(Board &board)
{
    // Set before the bus() calls below so that each default bus is registered with this board.
    m_board = &board;
    m_chips.clear();
    m_buses.clear();
    m_phys.clear();
    m_scene = Scene{};
    m_delay = 0;
    m_framesSent = 0;
    m_settings.clear();
    // An empty cache is not valid, so the first frame after install is always rendered.
    m_cache = Cache{};
    loadSettings(board, m_scene, m_delay);
    for (unsigned n = 0; n < kDefaultBuses; ++n)
        bus(n);
    // Each PHY is both registered as a board device and kept for phy() and sourceOf to look up by
    // index.
    for (unsigned n = 0; n < kPhys; ++n) {
        auto phy = std::make_shared<SensorPhyDevice>(n);
        board.registerDevice(SensorPhyDevice::path(n), phy);
        m_phys.push_back(phy);
    }
    // Sources are attached only when the device at that path is an IspDriver; otherwise no gasket
    // is fed.
    if (auto isp = std::dynamic_pointer_cast<IspDriver>(board.device(kIspDevicePath))) {
        for (unsigned g = 0; g < kGaskets; ++g)
            isp->attachSource(g, std::make_shared<ChipGasketSource>(*this, g));
    }
    // The listener ignores which line changed: it re-reads the whole wiring and re-evaluates every
    // placed chip.
    GpioBank::instance().setListener([this](const std::string &, unsigned) {
        const BoardWiring wiring = this->wiring();
        for (const auto &chip : m_chips)
            updateInputs(*chip, wiring);
    });
}

BoardWiring SensorBoard::wiring() const
{
    // Without an installed board, chips see default wiring and therefore no reset or power-down
    // lines.
    return m_board ? BoardWiring::read(m_board->root()) : BoardWiring{};
}

void SensorBoard::updateInputs(SimChip &chip, const BoardWiring &wiring) const
{
    bool inReset = false, poweredDown = false;
    // A chip whose bus has no wiring position keeps both inputs false and runs.
    if (const BoardWiring::Position *position = wiring.onBus(chip.bus())) {
        const GpioBank &gpio = GpioBank::instance();
        // A negative line number means the line is not wired. The reset line is active low, and an
        // unreadable level (nullopt) leaves the chip out of reset.
        if (position->resetLine >= 0) {
            const std::optional<int> level =
                gpio.level(position->resetChip, static_cast<unsigned>(position->resetLine));
            inReset = level && *level == 0;
        }
        if (position->pwdnLine >= 0) {
            const std::optional<int> level =
                gpio.level(position->pwdnChip, static_cast<unsigned>(position->pwdnLine));
            // The chip model's runLevel, when set, overrides the wiring's pwdnValue and is reduced
            // to 0 or 1. Example: runLevel 1 with the line reading 0 gives poweredDown true.
            const int runLevel = chip.model().runLevel >= 0 ? chip.model().runLevel != 0 : wiring.pwdnValue;
            poweredDown = level && *level != runLevel;
        }
    }
    // setInputs clears the registers only on the step into reset.
    chip.setInputs(inReset, poweredDown);
}

std::shared_ptr<I2cBus> SensorBoard::bus(unsigned number)
{
    // Growing leaves null slots that are filled only when asked for. Example: bus(6) with 4 buses
    // resizes to 7, and slots 4 and 5 stay null.
    if (number >= m_buses.size())
        m_buses.resize(number + 1);
    if (!m_buses[number]) {
        m_buses[number] = std::make_shared<I2cBus>(number);
        // Buses created before install are not registered; install's own bus() calls register the
        // default ones.
        if (m_board)
            m_board->registerDevice(I2cBus::path(number), m_buses[number]);
    }
    return m_buses[number];
}

std::shared_ptr<SensorPhyDevice> SensorBoard::phy(unsigned device) const
{
    // An index beyond the created PHYs gives nullptr rather than throwing.
    return device < m_phys.size() ? m_phys[device] : nullptr;
}

std::shared_ptr<SimChip> SensorBoard::place(unsigned busNumber, ChipModel model, int phyDevice)
{
    const BoardWiring wiring = this->wiring();
    // The PHY is chosen in this order: the caller's argument, then the model's phy, then the
    // wiring.
    if (phyDevice < 0 && model.phy >= 0)
        phyDevice = model.phy;
    if (phyDevice < 0) {
        const int position = wiring.positionOn(static_cast<int>(busNumber));
        // Position 0 uses PHY 0 and every other position uses PHY 1. An unwired bus uses its bus
        // number instead: bus 2 with no position gives PHY 1.
        phyDevice = (position >= 0 ? position : static_cast<int>(busNumber)) == 0 ? 0 : 1;
    }
    auto chip = std::make_shared<SimChip>(std::move(model));
    chip->m_bus = static_cast<int>(busNumber);
    chip->m_phy = phyDevice;
    // The clock is read from the wiring on every call, so later wiring changes reach the chip.
    chip->m_clockHz = [this] { return this->wiring().clockMHz * 1e6; };
    // Inputs are set before attaching, so the chip answers on the bus with its current reset state
    // from the first transfer.
    updateInputs(*chip, wiring);
    bus(busNumber)->attach(chip);
    m_chips.push_back(chip);
    return chip;
}

void SensorBoard::remove(const std::shared_ptr<SimChip> &chip)
{
    if (!chip)
        return;
    // The chip is detached from every bus, not just the one it was placed on; a null chip is
    // ignored above.
    for (auto &b : m_buses) {
        if (b)
            b->detach(chip);
    }
    m_chips.erase(std::remove(m_chips.begin(), m_chips.end(), chip), m_chips.end());
}

void SensorBoard::removeAll()
{
    // Each remove erases the last chip, so the loop shrinks the list until it is empty.
    while (!m_chips.empty())
        remove(m_chips.back());
}

// Returns a copy of the list, so callers can place or remove chips while iterating over it.
std::vector<std::shared_ptr<SimChip>> SensorBoard::chips() const { return m_chips; }

std::shared_ptr<SimChip> SensorBoard::sourceOf(unsigned gasket) const
{
    // Chips are checked in placement order, and the first match wins when several feed one gasket.
    // Chips with no PHY (negative) never feed a gasket.
    for (const auto &chip : m_chips) {
        if (chip->phy() < 0)
            continue;
        auto phy = this->phy(static_cast<unsigned>(chip->phy()));
        if (phy && phy->enabled() && phy->gasket() == gasket && chip->running() && chip->streaming())
            return chip;
    }
    return nullptr;
}

// Clamped to at most 2 frames; for example, 5 becomes 2.
void SensorBoard::setSensorDelay(unsigned frames) { m_delay = std::min(frames, 2u); }

uint64_t SensorBoard::sendFrame(unsigned gasket, BayerFrame &frame)
{
    auto chip = sourceOf(gasket);
    if (!chip)
        return 0;
    const ChipFrameFormat format = chip->frameFormat();
    // A format without a positive frame rate is treated as 30 frames a second.
    const double rate = format.frameRate > 0 ? format.frameRate : 30.0;
    // Exposure and gain as programmed now reach the pixels `m_delay` frames later.
    m_settings.emplace_back(chip->exposureUs(), chip->gain());
    // The queue keeps m_delay + 1 entries, so its front is the setting from m_delay frames ago.
    // Example with delay 2: after the pushes s1, s2, s3 the front is s1, and after s4 it is s2.
    // Until the queue fills, the front is the first setting ever pushed.
    const size_t kept = m_delay + 1;
    if (m_settings.size() > kept)
        m_settings.erase(m_settings.begin(), m_settings.end() - static_cast<std::ptrdiff_t>(kept));
    const auto [exposure, gain] = m_settings.front();
    const std::optional<int> focus = chip->focus();
    // The scene is evaluated at the running frame count, which is shared by all gaskets.
    const Scene scene = m_scene.at(m_framesSent);
    // The frame is rendered only when the format, delayed exposure, gain, focus or scene differ
    // from the cached ones; otherwise the last render is copied again.
    if (!m_cache.valid || !sameFormat(m_cache.format, format) || m_cache.exposureUs != exposure ||
        m_cache.gain != gain || m_cache.focus != focus || !sameScene(m_cache.scene, scene)) {
        // The render time in seconds is the frame count over the rate; at frame 60 and 30 fps it
        // is 2.0.
        scene.render(format, exposure, gain, focus, m_cache.frame, m_framesSent / rate);
        m_cache.valid = true;
        m_cache.format = format;
        m_cache.exposureUs = exposure;
        m_cache.gain = gain;
        m_cache.focus = focus;
        m_cache.scene = scene;
    }
    frame.width = m_cache.frame.width;
    frame.height = m_cache.frame.height;
    frame.bitDepth = m_cache.frame.bitDepth;
    frame.mosaic = m_cache.frame.mosaic;
    frame.lampHz = m_cache.frame.lampHz;
    // The samples are copied, so the cache stays intact for the next frame whatever the caller
    // does with its own copy.
    frame.samples.assign(m_cache.frame.samples.begin(), m_cache.frame.samples.end());
    ++m_framesSent;
    // The frame period in nanoseconds, at least 1. Example: 30 fps gives 1e9 / 30 = 33,333,333.
    return std::max<uint64_t>(1, static_cast<uint64_t>(1e9 / rate));
}

}  // namespace simboard
