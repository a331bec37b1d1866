#pragma once
// Files that only their user may read: the computer's key, sessions, tokens.
#include <optional>
#include <string>

namespace chiave {

// Creates the folder (and its parents) readable only by the user, or fails.
void cartellaPrivata(const std::string& percorso);
// Writes the whole text to a new file with mode 0600 and renames it over the old one.
void scriviPrivato(const std::string& percorso, const std::string& testo);
// The whole file, or nothing when it does not exist. A file that others can read or write is
// refused: a secret in it may have leaked.
std::optional<std::string> leggiPrivato(const std::string& percorso);

}  // namespace chiave
