#pragma once
// Item naming rules: a name is a handle (optional project slug and "/", service and kind)
// followed by free parts joined by " · ". These functions build names and notes for new items
// and check a name before it is written.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace olmavanti {

// The text before the first " · ", or the whole name.
std::string handleDi(std::string_view nome);

std::string componiNome(const std::optional<std::string>& dove, const std::optional<std::string>& paroleChiave,
                        const std::optional<std::string>& progetto, std::string_view servizio, std::string_view tipo,
                        std::string_view uso);

std::string componiNote(std::string_view copie, std::string_view doveSiRuota, std::string_view aCosaServe);

// The message that forbids the name, or nothing when it is allowed.
std::optional<std::string> nomeVietato(std::string_view nome);

// The message of a clash with an existing handle, or nothing; `ignora` is the item's own name.
std::optional<std::string> handleInUso(std::string_view nome, const std::vector<std::string>& esistenti,
                                       const std::optional<std::string>& ignora = std::nullopt);

}  // namespace olmavanti
