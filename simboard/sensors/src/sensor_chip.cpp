/*
 * Models a sensor's I2C register targets and derives its state from them. Each target in the chip
 * model gets a byte space of 256 or 65,536 registers, filled from the model's initial values and
 * refilled on each entry into reset. Bus writes take a one- or two-byte address, store the data
 * with auto-increment, log every byte and pass it to the model's onWrite. Reads continue from the
 * pointer that the last transfer left behind. Streaming, exposure, gain, focus and frame format
 * come from model callbacks over the registers, with fixed defaults where the model gives none.
 */
#include "simboard/sensor_chip.h"

#include <algorithm>
#include <cerrno>

#include "simboard/bounded_log.h"

namespace simboard {

void ChipTarget::setInitial(uint16_t address, uint8_t value)
{
    // An earlier value for the same address is dropped first, so each address holds one initial
    // value: the last one set.
    registers.erase(std::remove_if(registers.begin(), registers.end(),
                                   [&](const auto &r) { return r.first == address; }),
                    registers.end());
    registers.emplace_back(address, value);
}

SimChip::SimChip(ChipModel model) : m_model(std::move(model))
{
    // One space per target, allocated before resetRegisters fills it.
    m_spaces.resize(m_model.targets.size());
    resetRegisters();
}

void SimChip::resetRegisters()
{
    for (size_t t = 0; t < m_model.targets.size(); ++t) {
        const ChipTarget &target = m_model.targets[t];
        Space &space = m_spaces[t];
        // Both sizes are powers of two, so the bus transfers can wrap addresses with size minus 1
        // as a mask.
        space.bytes.assign(target.addressBytes == 1 ? 0x100 : 0x10000, 0);
        space.pointer = 0;
        for (const auto &[address, value] : target.registers) {
            // Initial values addressed beyond a one-byte target's 256 registers are skipped.
            if (address < space.bytes.size())
                space.bytes[address] = value;
        }
    }
}

// A chip never placed on the board has no clock callback and reports 24 MHz.
double SimChip::refClockHz() const { return m_clockHz ? m_clockHz() : 24e6; }

void SimChip::setInputs(bool inReset, bool poweredDown)
{
    // Registers reset only on the step into reset; a chip held in reset keeps whatever is written
    // to it meanwhile.
    if (inReset && !m_inReset)
        resetRegisters();
    m_inReset = inReset;
    m_poweredDown = poweredDown;
}

uint8_t SimChip::reg(uint16_t address, unsigned target) const
{
    // An unknown target or address reads as 0 rather than failing.
    if (target >= m_spaces.size() || address >= m_spaces[target].bytes.size())
        return 0;
    return m_spaces[target].bytes[address];
}

uint16_t SimChip::reg16(uint16_t address, unsigned target) const
{
    return static_cast<uint16_t>(regBE(address, 2, target));
}

uint32_t SimChip::regBE(uint16_t address, unsigned bytes, unsigned target) const
{
    uint32_t value = 0;
    // Big-endian and capped at 4 bytes. Example: registers 0x12 and 0x34 give 0x1234. The address
    // wraps at 16 bits through the cast.
    for (unsigned i = 0; i < bytes && i < 4; ++i)
        value = (value << 8) | reg(static_cast<uint16_t>(address + i), target);
    return value;
}

void SimChip::setReg(uint16_t address, uint8_t value, unsigned target)
{
    // Out-of-range writes are ignored. Unlike busWrite, this neither logs the write nor calls
    // onWrite.
    if (target < m_spaces.size() && address < m_spaces[target].bytes.size())
        m_spaces[target].bytes[address] = value;
}

std::vector<uint8_t> SimChip::writesTo(uint16_t address, unsigned target) const
{
    std::vector<uint8_t> values;
    // Values come back in the order they were logged, so repeated writes to one register show
    // every value, not only the last.
    for (const Write &w : m_writes) {
        if (w.target == target && w.address == address)
            values.push_back(w.value);
    }
    return values;
}

bool SimChip::wasWritten(uint16_t address, unsigned target) const
{
    return std::any_of(m_writes.begin(), m_writes.end(), [&](const Write &w) {
        return w.target == target && w.address == address;
    });
}

// False when the model has no streaming callback.
bool SimChip::streaming() const { return m_model.streaming && m_model.streaming(*this); }

double SimChip::exposureUs() const
{
    // The defaults are 10,000 µs of exposure here, 0 µs a line and a gain of 1.0 below.
    return m_model.exposureUs ? m_model.exposureUs(*this) : 10000.0;
}

double SimChip::lineUs() const { return m_model.lineUs ? m_model.lineUs(*this) : 0.0; }

double SimChip::gain() const { return m_model.gain ? m_model.gain(*this) : 1.0; }

std::optional<int> SimChip::focus() const
{
    // nullopt means the model has no focus control, which sendFrame compares as its own case.
    if (!m_model.focus)
        return std::nullopt;
    return m_model.focus(*this);
}

ChipFrameFormat SimChip::frameFormat() const
{
    return m_model.frameFormat ? m_model.frameFormat(*this) : m_model.format;
}

int SimChip::targetAt(uint8_t address) const
{
    // Returns the index of the first target with that bus address, or -1 when none matches.
    for (size_t t = 0; t < m_model.targets.size(); ++t) {
        if (m_model.targets[t].address == address)
            return static_cast<int>(t);
    }
    return -1;
}

long SimChip::busWrite(unsigned target, const uint8_t *data, size_t length)
{
    if (target >= m_spaces.size())
        return -ENXIO;
    // Counted even when the transfer carries no complete address.
    ++m_transfers;
    Space &space = m_spaces[target];
    const size_t addressBytes = m_model.targets[target].addressBytes == 1 ? 1 : 2;
    // Too short for an address: acknowledged, with nothing stored and the pointer left as it was.
    if (length < addressBytes)
        return static_cast<long>(length);  // acknowledged, but no complete address
    // Two-byte addresses are sent high byte first.
    uint16_t address = addressBytes == 1 ? data[0] : static_cast<uint16_t>((data[0] << 8) | data[1]);
    const size_t mask = space.bytes.size() - 1;
    for (size_t i = addressBytes; i < length; ++i) {
        // The address wraps within the space. Example: on a one-byte target, two data bytes sent
        // to 0xFF land at 0xFF and 0x00.
        space.bytes[address & mask] = data[i];
        appendBounded(m_writes, Write{target, static_cast<uint16_t>(address & mask), data[i]}, kWriteLogLimit);
        if (m_model.onWrite)
            m_model.onWrite(*this, target, static_cast<uint16_t>(address & mask), data[i]);
        address = static_cast<uint16_t>((address + 1) & mask);
    }
    // A following read continues after the last byte written. A write of the address alone sets
    // the pointer for the read that follows it.
    space.pointer = address;
    return static_cast<long>(length);
}

long SimChip::busRead(unsigned target, uint8_t *data, size_t length)
{
    if (target >= m_spaces.size())
        return -ENXIO;
    ++m_transfers;
    Space &space = m_spaces[target];
    const size_t mask = space.bytes.size() - 1;
    for (size_t i = 0; i < length; ++i) {
        // Each byte read advances the shared pointer with the same wrap, so consecutive reads
        // continue where the last one ended.
        data[i] = space.bytes[space.pointer & mask];
        space.pointer = static_cast<uint16_t>((space.pointer + 1) & mask);
    }
    return static_cast<long>(length);
}

}  // namespace simboard
