// Item naming rules.
#include <gtest/gtest.h>

#include "core/nomi/nomi.h"

namespace olmavanti {
namespace {

// Each case gives location, words and project (all optional), then service, type and use, and the
// expected name. As the cases show, parts are trimmed, the project is lowercased and goes before a
// slash, and a blank part disappears together with its separator.
TEST(Nomi, Componi) {
    struct Caso {
        // Location and words follow the handle, each behind its own " · ", location first; an
        // empty or blank one is left out, as in "db — password · produzione".
        std::optional<std::string> dove, parole, progetto;
        std::string servizio, tipo, uso, atteso;
    };
    // With type env the cases show a different order: the service follows the type with no dash,
    // as in "env Stripe prod", and is dropped when it is empty or is env itself.
    const Caso casi[] = {
        {{}, {}, " Web Shop ", " Stripe ", "chiave API", " produzione", "web shop/Stripe — chiave API produzione"},
        {{}, {}, {}, "", "env", "backend", "env backend"},
        {{}, {}, {}, "env", "env", "", "env"},
        {{}, {}, {}, "Stripe", "env", "prod", "env Stripe prod"},
        {{}, {}, {}, "GitHub", "token", "  ", "GitHub — token"},
        {"produzione", "", {}, "db", "password", "", "db — password · produzione"},
        {" ", " chiave, pagamenti ", "web", "a", "b", "c", "web/a — b c · chiave, pagamenti"},
        {"eu", "k", "", "a", "b", "", "a — b · eu · k"},
    };
    // Streaming the expected name labels the failing case.
    for (const Caso& c : casi)
        EXPECT_EQ(componiNome(c.dove, c.parole, c.progetto, c.servizio, c.tipo, c.uso), c.atteso) << c.atteso;
    // handleDi keeps what comes before the first " · ", or the whole name when there is none.
    EXPECT_EQ(handleDi("web/a — b · eu · k"), "web/a — b");
    EXPECT_EQ(handleDi("senza parti"), "senza parti");
}

// All three arguments are trimmed. The third becomes the first line, the second follows "Si
// ruota:" and the first follows "Copie fuori dal vault:", with "da scrivere" and "nessuna" used
// when blank.
TEST(Nomi, Note) {
    EXPECT_EQ(componiNote("", "", ""),
              "\nSi ruota: da scrivere — poi aggiorna questa voce\nCopie fuori dal vault: nessuna\n\n"
              "Convenzioni: key-conventions.md");
    EXPECT_EQ(componiNote(" .env del server ", " dashboard ", " pagamenti "),
              "pagamenti\nSi ruota: dashboard — poi aggiorna questa voce\nCopie fuori dal vault: .env del server\n\n"
              "Convenzioni: key-conventions.md");
}

// nomeVietato gives nullopt for an allowed name and the refusal text otherwise. Only the prefix
// and the handle are held to the slash rule, so a slash after " · " passes.
TEST(Nomi, Vietati) {
    const std::pair<std::string, std::optional<std::string>> casi[] = {
        {"web/stripe — chiave", std::nullopt},
        {"stripe — chiave", std::nullopt},
        {"   ", "il nome è vuoto"},
        {"web/stripe · note: qui", "«:» nel nome: le ricerche con i due punti non trovano niente"},
        {"Web/stripe", "prefisso «Web/» non valido: lo slug del progetto è minuscolo, senza spazi"},
        {"-web/stripe", "prefisso «-web/» non valido: lo slug del progetto è minuscolo, senza spazi"},
        {"web shop/stripe", "prefisso «web shop/» non valido: lo slug del progetto è minuscolo, senza spazi"},
        {"web/", "dopo «web/» non c'è niente"},
        {"web/  · parole", "dopo «web/» non c'è niente"},
        {"web/a/b", "«/» nell'handle fuori dal prefisso del progetto"},
        {"web/a · con / nelle parole", std::nullopt},
    };
    for (const auto& [nome, atteso] : casi) EXPECT_EQ(nomeVietato(nome), atteso) << nome;
}

TEST(Nomi, HandleInUso) {
    // Only the handles of existing names are compared, so the second entry counts as "web/stripe —
    // chiave API".
    const std::vector<std::string> esistenti = {"app/x — token", "web/stripe — chiave API · produzione"};
    // A handle that extends an existing one, here by " prod", is refused as ambiguous, and so is
    // one that an existing handle extends (the third check).
    EXPECT_EQ(handleInUso("web/stripe — chiave API prod", esistenti),
              "«web/stripe — chiave API prod» e «web/stripe — chiave API» si contengono: le ricerche diventerebbero "
              "ambigue");
    // The match ignores case, and the message quotes the handle as written in the new name.
    EXPECT_EQ(handleInUso("WEB/STRIPE — CHIAVE API · altre parole", esistenti), "«WEB/STRIPE — CHIAVE API» esiste già");
    EXPECT_EQ(handleInUso("web/stripe — chiave", esistenti),
              "«web/stripe — chiave» e «web/stripe — chiave API» si contengono: le ricerche diventerebbero ambigue");
    // Renaming an item and keeping its handle: its own name is ignored.
    EXPECT_EQ(handleInUso("web/stripe — chiave API · nuove parole", esistenti, esistenti[1]), std::nullopt);
    EXPECT_EQ(handleInUso("web/paypal — chiave", esistenti), std::nullopt);
}

}  // namespace
}  // namespace olmavanti
