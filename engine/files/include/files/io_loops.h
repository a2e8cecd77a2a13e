#pragma once
// Whole reads and writes: the system may move fewer bytes than asked for at a
// time, so each of these loops until all is moved or a real error comes.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace okikae {

// Large files are written in pieces of this size, each handed to the disk
// at once: small enough for the disk to start early, large enough that the
// extra calls cost nothing beside the copying.
inline constexpr std::size_t kWritebackPiece = std::size_t{1} << 20;

// Reads up to `size` bytes; the number read, which is less than `size` only
// at the end of the file or after an error (errno then set, else 0).
std::size_t ReadFully(int fd, char* buffer, std::size_t size);

// Appends everything from `fd`'s position to its end to `out`, for a file
// whose size is not known beforehand (a pipe, standard input); false with
// errno when a read fails, `out` then holding what was read.
bool ReadToEnd(int fd, std::string& out);

// Writes every byte at the file's position; false with errno on failure.
bool WriteFully(int fd, const char* data, std::size_t size);

// Writes every byte from `offset` on; false with errno on failure.
bool PWriteFully(int fd, const char* data, std::size_t size, off_t offset);

// Copies everything from `in`'s position to its end into `out`, in the
// kernel where it can, and has the system start putting each mebibyte copied
// on the disk at once, without waiting; false with errno on failure.
bool CopyToEnd(int in, int out);

}  // namespace okikae
