/*
 * Compares, builds and prints can::Letter values; printing adds what the letter notation leaves
 * out, so a failing test shows why two letters differ.
 */
#include "Letter.h"

#include <cstdio>
#include <cstring>

#include "LetterText.h"

namespace can {

bool operator==(const Letter& a, const Letter& b)
{
    // All eight bytes are compared, so a stray byte past the length makes two letters unequal.
    return a.envelope == b.envelope && a.length == b.length && a.extended == b.extended &&
        a.remote == b.remote && std::memcmp(a.data, b.data, sizeof a.data) == 0;
}

Letter MakeLetter(uint32_t envelope, const uint8_t* data, int length)
{
    Letter letter;
    letter.envelope = envelope;
    letter.extended = envelope > LargestStandardEnvelope;
    // Length 12 becomes 8 and -3 becomes 0; the copy is skipped at 0, so data may then be null.
    letter.length = uint8_t(length < 0 ? 0 : length > 8 ? 8 : length);
    if (letter.length > 0)
        std::memcpy(letter.data, data, letter.length);
    return letter;
}

void PrintTo(const Letter& letter, std::ostream* out)
{
    *out << FormatLetter(letter);
    if (letter.length > 8)
        *out << " (length " << unsigned(letter.length) << ")";
    bool hidden = false;
    // A remote request carries no bytes, so all eight are checked there; otherwise only those past
    // the length.
    for (unsigned i = letter.remote ? 0 : letter.length; i < 8; ++i)
        hidden = hidden || letter.data[i] != 0;
    if (!hidden)
        return;
    char bytes[17];
    for (int i = 0; i < 8; ++i)
        std::snprintf(bytes + 2 * i, 3, "%02X", unsigned(letter.data[i]));
    *out << " [bytes " << bytes << "]";
}

}  // namespace can
