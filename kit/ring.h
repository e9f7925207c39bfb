// The receive ring: 2048 slots with a write index that only the receiving side advances
// and a read index that only com_getc advances. Full is one behind empty, so the ring
// holds at most 2047 bytes and full and empty differ.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrova {

class ReceiveRing {
public:
    static constexpr uint16_t SLOTS = 2048;

    bool empty() const { return write_ == read_; }
    bool full() const { return uint16_t((write_ + 1) % SLOTS) == read_; }
    size_t waiting() const { return size_t((write_ + SLOTS - read_) % SLOTS); }
    size_t room() const { return SLOTS - 1 - waiting(); }

    // false when the ring is full: the byte is dropped
    bool put(uint8_t byte)
    {
        if (full())
            return false;
        slots_[write_] = byte;
        write_ = uint16_t((write_ + 1) % SLOTS);
        return true;
    }
    // 0 when empty, so a received NUL counts as nothing waiting
    uint8_t get()
    {
        if (empty())
            return 0;
        uint8_t byte = slots_[read_];
        read_ = uint16_t((read_ + 1) % SLOTS);
        return byte;
    }
    void clear() { write_ = read_ = 0; }

private:
    uint8_t slots_[SLOTS] = {};
    uint16_t write_ = 0;
    uint16_t read_ = 0;
};

}  // namespace kestrova
