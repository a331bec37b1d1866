#pragma once
// `chiave mcp`: the agent's tools served over MCP on standard input and output.
#include <optional>
#include <string>

#include "agente.h"

namespace chiave {

// Serves until standard input ends; the exit code.
int serviMcp(const Contesto& c, const std::optional<std::string>& fileSessione,
             const std::optional<std::string>& etichetta);

}  // namespace chiave
