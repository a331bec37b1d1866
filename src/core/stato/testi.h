#pragma once
// Text helpers shared by the files of the ledger module.
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/proto/protocollo.h"

namespace olmavanti {

// Text form of a JSON value: a string itself, null the empty text, anything else its JSON text.
std::string testoDi(const Json& valore);
// Trimmed and lower-cased (Unicode).
QString normalizzato(std::string_view testo);
// Length in UTF-16 code units of valid UTF-8 text.
std::size_t lunghezzaTesto(std::string_view utf8);

}  // namespace olmavanti
