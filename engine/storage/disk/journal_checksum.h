#pragma once
// The checksum of the copies in a rollback journal. Every commit checks each
// copy it writes and every opening after a crash checks each copy it finds,
// so the check has to cost little next to the copy itself: it is CRC-32C
// (the Castagnoli polynomial, which the processor computes eight bytes per
// instruction where it can), taken over blocks of 1 KiB that are summed up
// by a CRC-32C of their CRCs. The blocks are independent, so a page's four
// of them are computed side by side. Machines without the instruction
// compute the same value from a table: a journal reads the same on either.
//
// It guards against torn and partly written journals, not against anyone
// forging one: a changed or missing byte changes the sum.

#include <cstddef>
#include <cstdint>

namespace zeb {

// The sum of `size` bytes, started from `seed` (any value; a different seed
// gives a different sum for the same bytes).
std::uint32_t JournalChecksum(std::uint32_t seed, const std::uint8_t* bytes,
                              std::size_t size) noexcept;

// JournalChecksum(JournalChecksum(seed, head, 8), bytes, size): a journal's
// copy is checked over its 8-byte head and its bytes, every copy of every
// commit, and the head's short sum is taken inline.
std::uint32_t JournalChecksumAfterHead(std::uint32_t seed, const std::uint8_t* head,
                                       const std::uint8_t* bytes, std::size_t size) noexcept;

// The same, always from the table; for the tests that compare both ways.
std::uint32_t JournalChecksumPortable(std::uint32_t seed, const std::uint8_t* bytes,
                                      std::size_t size) noexcept;

// Plain CRC-32C of the bytes (initial value and final inversion as usual:
// "123456789" gives 0xE3069283), for the tests.
std::uint32_t CRC32C(const std::uint8_t* bytes, std::size_t size) noexcept;

}  // namespace zeb
