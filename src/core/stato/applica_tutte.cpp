// Applying a run of ledger records: the envelopes are opened (signature, payload) ahead on
// every core, the rules run in ledger order on the calling thread.
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <deque>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/stato/stato.h"

namespace olmavanti {

namespace {

// Records opened per batch: small enough that little is wasted after a refusal, large
// enough that the hand-over to the workers costs nothing measurable.
constexpr std::size_t kLotto = 256;
constexpr std::size_t kLottiInVolo = 4;

std::optional<std::int64_t> seqDi(const Json& record) {
    if (!record.is_object()) return std::nullopt;
    auto it = record.find("seq");
    if (it == record.end() || !it->is_number_integer()) return std::nullopt;
    if (it->is_number_unsigned() &&
        it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    return it->get<std::int64_t>();
}

const Json& bustaDi(const Json& record) {
    static const Json nulla;
    auto it = record.find("busta");
    return it == record.end() ? nulla : *it;
}

}  // namespace

EsitoApplicazione Stato::applicaTutte(const Json& records, std::optional<std::int64_t> ultimoSeq) {
    if (!records.is_array()) {
        EsitoApplicazione e;
        e.rifiutato = 0;
        e.errore = "registro non valido: serve una lista di voci";
        return e;
    }
    const auto& v = records.get_ref<const Json::array_t&>();
    return applicaTutte(std::span<const Json>(v.data(), v.size()), ultimoSeq);
}

EsitoApplicazione Stato::applicaTutte(std::span<const Json> records, std::optional<std::int64_t> ultimoSeq) {
    EsitoApplicazione esito;

    // Which records are due depends on the "seq" numbers alone (until the first refusal, which
    // stops everything), so the list to open is known before any rule runs.
    struct Dovuta {
        std::size_t posizione;
        std::int64_t seq;
    };
    std::vector<Dovuta> dovute;
    std::optional<std::size_t> senzaSeq;
    std::optional<std::int64_t> ultimo = ultimoSeq;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto s = seqDi(records[i]);
        if (!s) {
            senzaSeq = i;
            break;
        }
        if (ultimo && *s <= *ultimo) continue;
        ultimo = *s;
        dovute.push_back({i, *s});
    }

    const Protocollo protocollo(*_sodio);
    std::vector<Aperta> aperte(dovute.size());
    // Each worker fills the slot it is given; the slot's place tells which record it is.
    auto apriLotto = [&](std::size_t da) {
        const std::size_t a = std::min(da + kLotto, dovute.size());
        Aperta* inizio = aperte.data();
        return QtConcurrent::map(aperte.begin() + static_cast<long>(da), aperte.begin() + static_cast<long>(a),
                                 [&protocollo, inizio, &dovute, records](Aperta& slot) {
                                     const std::size_t i = static_cast<std::size_t>(&slot - inizio);
                                     slot = _apri(protocollo, bustaDi(records[dovute[i].posizione]));
                                 });
    };

    // A few batches stay queued ahead of the rules, so both cores always have envelopes to
    // open: with one batch ahead, a core idled at the tail of every batch.
    std::deque<QFuture<void>> inVolo;
    std::size_t prossimoLotto = 0;
    auto riempi = [&] {
        while (inVolo.size() < kLottiInVolo && prossimoLotto < dovute.size()) {
            inVolo.push_back(apriLotto(prossimoLotto));
            prossimoLotto += kLotto;
        }
    };
    auto fermaTutti = [&] {
        for (auto& f : inVolo) f.cancel();
        for (auto& f : inVolo) f.waitForFinished();
    };
    riempi();
    for (std::size_t da = 0; da < dovute.size(); da += kLotto) {
        inVolo.front().waitForFinished();
        inVolo.pop_front();
        riempi();
        const std::size_t a = std::min(da + kLotto, dovute.size());
        for (std::size_t i = da; i < a; ++i) {
            try {
                _applicaAperta(std::move(aperte[i]));
            } catch (const ErroreProtocollo& e) {
                esito.rifiutato = dovute[i].posizione;
                esito.errore = e.messaggio();
                fermaTutti();
                return esito;
            }
            aperte[i] = Aperta{};
            esito.applicati.push_back(dovute[i].posizione);
            esito.seq.push_back(dovute[i].seq);
        }
    }
    if (senzaSeq) {
        esito.rifiutato = *senzaSeq;
        esito.errore = "voce del registro senza \"seq\" intero";
    }
    return esito;
}

}  // namespace olmavanti
