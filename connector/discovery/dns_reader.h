#pragma once
// The answer reader for the records of dns_message.h, and the name hashes it
// keeps. A small constant per byte of the message.
#include <cstdint>
#include <optional>
#include <string_view>

#include "discovery/dns_message.h"

namespace discovery::dns {

// The message, or nothing when any part of it is malformed: cut short,
// counts that promise more than is there, a label past the end, a name
// longer than 255 bytes, a compression pointer that does not point back.
std::optional<Message> readMessage(std::string_view bytes);

// The hash a NameRef carries for these labels.
uint64_t hashOf(const Name& name);

} // namespace discovery::dns
