// olmavanti-vault-prova: a stand-in Bitwarden-compatible vault server.
//
//   olmavanti-vault-prova --dati DIR [--seme FILE] [--porta N] [--scadenza SECONDI]
//
// At first start it reads the seed file (accounts, organisations, collections, items in clear),
// encrypts everything with real crypto and keeps the result in DIR/vault.json; later starts
// read that file. It listens on 127.0.0.1 only and prints "porta N" once it listens.
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QSaveFile>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "cifra.h"
#include "core/proto/protocollo.h"

using Json = nlohmann::ordered_json;
using namespace vaultprova;
using olmavanti::analizzaJson;

namespace {

using Stato = QHttpServerResponder::StatusCode;

// Raised for any problem in the seed; main reports it like any std::exception and exits with code
// 2, removing a data folder that the same start created.
struct ErroreSeme : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string normalizza(std::string email) {
    // Trimmed and lowercased so lookups match however the address was typed; semina also uses this
    // form as the salt of the master key.
    return QString::fromStdString(email).trimmed().toLower().toStdString();
}

std::string nuovoId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
}

std::string adessoIso() {
    // UTC with milliseconds; used for the revision and deletion dates of items.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

std::int64_t adessoSecondi() {
    return QDateTime::currentSecsSinceEpoch();
}

QHttpServerResponse json(const Json& corpo, Stato stato = Stato::Ok) {
    // The status is 200 unless given.
    return QHttpServerResponse("application/json; charset=utf-8", QByteArray::fromStdString(corpo.dump()), stato);
}

QHttpServerResponse errore(Stato stato, const std::string& messaggio) {
    // The error body of the API routes; the token route uses erroreToken instead.
    Json e = Json::object();
    e["message"] = messaggio;
    e["validationErrors"] = nullptr;
    e["object"] = "error";
    return json(e, stato);
}

QHttpServerResponse erroreToken(const std::string& codice, const std::string& descrizione,
                                const std::optional<std::string>& messaggio = std::nullopt) {
    // Always a 400; the ErrorModel object is added only when a message is given.
    Json e = Json::object();
    e["error"] = codice;
    e["error_description"] = descrizione;
    if (messaggio) e["ErrorModel"] = Json{{"Message", *messaggio}, {"Object", "error"}};
    return json(e, Stato::BadRequest);
}

QByteArray intestazione(const QHttpServerRequest& r, const char* nome) {
    // Header names are compared without case and the first match wins; an absent header and an
    // empty one both come back empty.
    for (const auto& [k, v] : r.headers())
        if (k.compare(nome, Qt::CaseInsensitive) == 0) return v;
    return {};
}

// application/x-www-form-urlencoded
std::map<std::string, std::string> leggiModulo(const QByteArray& corpo) {
    std::map<std::string, std::string> campi;
    // '+' becomes a space before percent-decoding, so an encoded %2B stays a plus: "p=a+b%2Bc"
    // gives p = "a b+c". A pair without '=' maps to an empty value, and a repeated key keeps its
    // last value.
    for (QByteArray coppia : corpo.split('&')) {
        if (coppia.isEmpty()) continue;
        coppia.replace('+', ' ');
        const qsizetype uguale = coppia.indexOf('=');
        const QByteArray k = uguale < 0 ? coppia : coppia.left(uguale);
        const QByteArray v = uguale < 0 ? QByteArray() : coppia.mid(uguale + 1);
        campi[QByteArray::fromPercentEncoding(k).toStdString()] = QByteArray::fromPercentEncoding(v).toStdString();
    }
    return campi;
}

std::string testoDi(const Json& o, const char* k, const std::string& contesto) {
    auto it = o.find(k);
    // Absent, non-string and empty values are all refused, with the context naming the entry at
    // fault.
    if (it == o.end() || !it->is_string() || it->get<std::string>().empty())
        throw ErroreSeme(contesto + ": \"" + k + "\" deve essere un testo non vuoto");
    return it->get<std::string>();
}

std::vector<std::string> listaTesti(const Json& o, const char* k, const std::string& contesto) {
    std::vector<std::string> out;
    auto it = o.find(k);
    // Absent or null means an empty list.
    if (it == o.end() || it->is_null()) return out;
    if (!it->is_array()) throw ErroreSeme(contesto + ": \"" + k + "\" deve essere una lista");
    for (const Json& x : *it) {
        if (!x.is_string()) throw ErroreSeme(contesto + ": \"" + k + "\" deve contenere testi");
        out.push_back(x.get<std::string>());
    }
    return out;
}

// A top-level list of the seed: absent is empty, anything else than a list of objects is refused
// under its own name (not as a missing member of its first element).
const Json& listaDelSeme(const Json& seme, const char* k) {
    // A static empty array, so the returned reference stays valid when the list is absent.
    static const Json vuota = Json::array();
    auto it = seme.find(k);
    if (it == seme.end() || it->is_null()) return vuota;
    if (!it->is_array()) throw ErroreSeme(std::string("\"") + k + "\" deve essere una lista di oggetti");
    for (const Json& x : *it)
        if (!x.is_object()) throw ErroreSeme(std::string("\"") + k + "\" deve contenere oggetti");
    return *it;
}

Bytes daTesto(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

class Server {
public:
    // Only the path is set; _d stays null until carica finds a file or semina runs, which is what
    // caricato tests.
    Server(QString cartella, int scadenza) : _file(cartella + "/vault.json"), _scadenza(scadenza) {}

    bool caricato() const { return !_d.is_null(); }

    void carica() {
        QFile f(_file);
        // A missing file leaves _d null and is not an error; main then needs a seed.
        if (!f.exists()) return;
        if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("impossibile leggere " + _file.toStdString());
        _d = analizzaJson(f.readAll().toStdString());
    }

    void salva() {
        // TOTP secrets and tokens in clear: readable by this user only.
        QSaveFile f(_file);
        // QSaveFile writes to a temporary file and replaces vault.json only on commit, so a failed
        // write leaves the previous file whole. The whole document is rewritten on every change,
        // indented by one space.
        if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
            throw std::runtime_error("impossibile scrivere " + _file.toStdString());
        f.write(QByteArray::fromStdString(_d.dump(1)));
        if (!f.commit()) throw std::runtime_error("impossibile scrivere " + _file.toStdString());
    }

    // Encrypts the seed: user keys under the stretched master key, an RSA pair per account,
    // organisation keys sealed with RSA-OAEP, collection names and items as type-2 strings.
    void semina(const Json& seme) {
        // The sections run in this order because each looks up the maps of the ones before:
        // organisations need account ids and public keys, collections need organisation ids and
        // keys, items need collections or owners. Any ErroreSeme aborts the whole seed.
        if (!seme.is_object()) throw ErroreSeme("il seme deve essere un oggetto JSON");
        // accessi and rinnovi start empty and later hold the access and refresh tokens handed out,
        // keyed by token.
        _d = Json::object();
        _d["account"] = Json::array();
        _d["organizzazioni"] = Json::array();
        _d["raccolte"] = Json::array();
        _d["voci"] = Json::array();
        _d["accessi"] = Json::object();
        _d["rinnovi"] = Json::object();
        std::map<std::string, Bytes> chiaviUtente;
        std::map<std::string, Bytes> pubbliche;
        std::map<std::string, std::string> idPerEmail;
        for (const Json& a : listaDelSeme(seme, "account")) {
            const std::string email = normalizza(testoDi(a, "email", "account"));
            const std::string ctx = "account " + email;
            // Addresses are compared after normalising, so two spellings of one address count as a
            // repeat.
            if (idPerEmail.count(email)) throw ErroreSeme(ctx + ": e-mail ripetuta");
            const std::string password = testoDi(a, "password", ctx);
            // 600000 iterations when absent; the range is checked on the 64-bit value before
            // narrowing to int.
            const Json iter = a.value("iterazioni", Json(600000));
            if (!iter.is_number_integer() || iter.get<long long>() < 1 || iter.get<long long>() > 10000000)
                throw ErroreSeme(ctx + ": \"iterazioni\" deve essere un intero fra 1 e 10000000");
            const int iterazioni = iter.get<int>();
            // The master key is PBKDF2-SHA256 of the password salted with the normalised e-mail;
            // one more round of it, salted with the password, gives the hash used for the login
            // check.
            const Bytes master = pbkdf2Sha256(password, email, iterazioni, 32);
            const Bytes hash = pbkdf2Sha256(master, password, 1, 32);
            // The 64-byte stretched key is HKDF-Expand with "enc" followed by HKDF-Expand with
            // "mac", the layout cifra2 expects: AES key first, MAC key second.
            Bytes stirata = hkdfEspandi(master, "enc", 32);
            const Bytes mac = hkdfEspandi(master, "mac", 32);
            stirata.insert(stirata.end(), mac.begin(), mac.end());
            const Bytes chiaveUtente = casuali(64);
            const CoppiaRsa rsa = nuovaCoppiaRsa();
            // A per-account salt used only by the server-side login check, apart from the e-mail
            // salt of the master key.
            const Bytes sale = casuali(16);
            const std::string saleTesto = base64(sale);
            Json acc = Json::object();
            const std::string id = a.contains("id") ? testoDi(a, "id", ctx) : nuovoId();
            acc["id"] = id;
            acc["email"] = email;
            acc["nome"] = a.value("nome", email);
            acc["iterazioni"] = iterazioni;
            acc["sale"] = saleTesto;
            // What is stored is PBKDF2 of the base64 hash with this salt and 1000 rounds; token
            // runs the received password field through the same step, so that field must carry the
            // base64 hash.
            acc["verifica"] = base64(pbkdf2Sha256(base64(hash), saleTesto, 1000, 32));
            // The random 64-byte user key is kept only under the stretched key, and the private
            // RSA key only under the user key.
            acc["chiave"] = cifra2(chiaveUtente, stirata);
            acc["pubblica"] = base64(rsa.spki);
            acc["privata"] = cifra2(rsa.pkcs8, chiaveUtente);
            // A null totp counts as absent, while any other non-string or empty value is refused
            // by testoDi.
            if (a.contains("totp") && !a["totp"].is_null()) {
                const std::string segreto = testoDi(a, "totp", ctx);
                codiceTotp(segreto, 0);  // refuses a secret that is not base32
                acc["totp"] = segreto;
            } else {
                acc["totp"] = nullptr;
            }
            // Remember tokens handed out after a successful second factor; empty at first.
            acc["ricordati"] = Json::array();
            idPerEmail[email] = id;
            chiaviUtente[id] = chiaveUtente;
            pubbliche[id] = rsa.spki;
            _d["account"].push_back(acc);
        }
        // Resolves an address to an account id, normalising it first; an unknown address aborts
        // the seed.
        auto account = [&](const std::string& email, const std::string& ctx) {
            auto it = idPerEmail.find(normalizza(email));
            if (it == idPerEmail.end()) throw ErroreSeme(ctx + ": account sconosciuto " + email);
            return it->second;
        };
        std::map<std::string, std::string> orgPerNome;
        std::map<std::string, Bytes> chiaviOrg;
        std::map<std::string, std::set<std::string>> membriOrg;
        for (const Json& o : listaDelSeme(seme, "organizzazioni")) {
            const std::string nome = testoDi(o, "nome", "organizzazione");
            const std::string ctx = "organizzazione " + nome;
            if (orgPerNome.count(nome)) throw ErroreSeme(ctx + ": nome ripetuto");
            // The seal type of every member key of this organisation, 4 when absent.
            const int tipo = o.value("rsa", 4);
            if (tipo != 3 && tipo != 4) throw ErroreSeme(ctx + ": \"rsa\" deve essere 3 o 4");
            const bool illeggibile = o.value("chiaveIllegibile", false);
            const std::string id = o.contains("id") ? testoDi(o, "id", ctx) : nuovoId();
            const Bytes chiave = casuali(64);
            Json org = Json::object();
            org["id"] = id;
            org["nome"] = nome;
            org["membri"] = Json::array();
            // Each member gets the 64-byte organisation key sealed to their public key; an address
            // listed twice gets two entries.
            for (const std::string& email : listaTesti(o, "membri", ctx)) {
                const std::string acc = account(email, ctx);
                // A sealed key that this member cannot open: sealed to somebody else's key pair.
                const Bytes pub = illeggibile ? nuovaCoppiaRsa().spki : pubbliche[acc];
                org["membri"].push_back(Json{{"account", acc}, {"chiave", sigillaRsa(pub, chiave, tipo)}});
                membriOrg[id].insert(acc);
            }
            orgPerNome[nome] = id;
            chiaviOrg[id] = chiave;
            _d["organizzazioni"].push_back(org);
        }
        std::map<std::string, std::pair<std::string, std::string>> raccoltaPerNome;  // name -> (id, org)
        for (const Json& r : listaDelSeme(seme, "raccolte")) {
            const std::string nome = testoDi(r, "nome", "raccolta");
            const std::string ctx = "raccolta " + nome;
            if (raccoltaPerNome.count(nome)) throw ErroreSeme(ctx + ": nome ripetuto");
            auto org = orgPerNome.find(testoDi(r, "organizzazione", ctx));
            if (org == orgPerNome.end()) throw ErroreSeme(ctx + ": organizzazione sconosciuta");
            const std::string id = r.contains("id") ? testoDi(r, "id", ctx) : nuovoId();
            Json racc = Json::object();
            racc["id"] = id;
            racc["organizzazione"] = org->second;
            // The collection name is stored as a type-2 string under the organisation key, so only
            // members who open that key can read it.
            racc["nome"] = cifra2(daTesto(nome), chiaviOrg[org->second]);
            // Both lists may name the same account; accesso then gives write, since it checks
            // scrittura first. Every listed account must be a member of the organisation.
            for (const char* k : {"scrittura", "lettura"}) {
                racc[k] = Json::array();
                for (const std::string& email : listaTesti(r, k, ctx)) {
                    const std::string acc = account(email, ctx);
                    if (!membriOrg[org->second].count(acc))
                        throw ErroreSeme(ctx + ": " + email + " non è membro dell'organizzazione");
                    racc[k].push_back(acc);
                }
            }
            raccoltaPerNome[nome] = {id, org->second};
            _d["raccolte"].push_back(racc);
        }
        for (const Json& v : listaDelSeme(seme, "voci")) {
            // Item names need not be unique: no map of names is kept for this section.
            const std::string nome = testoDi(v, "nome", "voce");
            const std::string ctx = "voce " + nome;
            Json voce = Json::object();
            voce["id"] = v.contains("id") ? testoDi(v, "id", ctx) : nuovoId();
            Bytes chiave;
            const std::vector<std::string> raccolte = listaTesti(v, "raccolte", ctx);
            voce["proprietario"] = nullptr;
            voce["organizzazione"] = nullptr;
            voce["raccolte"] = Json::array();
            // Items with collections belong to their organisation and use its key, and every
            // collection must be of that one organisation; items without need a proprietario and
            // use that account's user key.
            if (!raccolte.empty()) {
                std::string org;
                for (const std::string& r : raccolte) {
                    auto it = raccoltaPerNome.find(r);
                    if (it == raccoltaPerNome.end()) throw ErroreSeme(ctx + ": raccolta sconosciuta " + r);
                    if (!org.empty() && org != it->second.second)
                        throw ErroreSeme(ctx + ": raccolte di organizzazioni diverse");
                    org = it->second.second;
                    voce["raccolte"].push_back(it->second.first);
                }
                voce["organizzazione"] = org;
                chiave = chiaviOrg[org];
            } else {
                const std::string acc = account(testoDi(v, "proprietario", ctx), ctx);
                voce["proprietario"] = acc;
                chiave = chiaviUtente[acc];
            }
            voce["dati"] = cifraVoce(v, chiave, ctx);
            voce["revisione"] = adessoIso();
            // "cestino": true seeds the item already in the trash, dated now.
            voce["cancellata"] = v.value("cestino", false) ? Json(adessoIso()) : Json(nullptr);
            _d["voci"].push_back(voce);
        }
    }

    void rotte(QHttpServer& s) {
        // Every route runs limita first and the handler after, both inside protetta, so size
        // errors, bad JSON and other exceptions all turn into JSON error responses.
        s.route("/identity/accounts/prelogin", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest& r) {
            return protetta([&] {
                limita(r);
                return prelogin(r);
            });
        });
        s.route("/identity/connect/token", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest& r) {
            return protetta([&] {
                limita(r);
                return token(r);
            });
        });
        s.route("/api/sync", QHttpServerRequest::Method::Get, [this](const QHttpServerRequest& r) {
            return protetta([&] {
                limita(r);
                return sync(r);
            });
        });
        s.route("/api/ciphers/create", QHttpServerRequest::Method::Post, [this](const QHttpServerRequest& r) {
            return protetta([&] {
                limita(r);
                return crea(r);
            });
        });
        s.route("/api/ciphers/<arg>/delete", QHttpServerRequest::Method::Put,
                [this](const QString& id, const QHttpServerRequest& r) {
                    return protetta([&] {
                        limita(r);
                        return cestina(id.toStdString(), r);
                    });
                });
        s.route("/api/ciphers/<arg>", QHttpServerRequest::Method::Put,
                [this](const QString& id, const QHttpServerRequest& r) {
                    return protetta([&] {
                        limita(r);
                        return aggiorna(id.toStdString(), r);
                    });
                });
    }

private:
    static void limita(const QHttpServerRequest& r) {
        // The body has already been received when this runs; the check bounds what is parsed and
        // stored, answered with 413 through protetta.
        if (r.body().size() > kCorpoMassimo)
            throw std::length_error("corpo della richiesta troppo grande (oltre " + std::to_string(kCorpoMassimo) +
                                    " byte)");
    }

    // Largest request body handled: an item is a few KB.
    static constexpr qsizetype kCorpoMassimo = 1024 * 1024;

    template <class F>
    QHttpServerResponse protetta(F f) {
        // The specific catches come before std::exception, from which they all derive; only the
        // last case is logged, and the client gets a generic message.
        try {
            return f();
        } catch (const std::length_error& e) {
            return errore(Stato::PayloadTooLarge, e.what());
        } catch (const Json::exception& e) {
            return errore(Stato::BadRequest, std::string("JSON non valido: ") + e.what());
        } catch (const std::invalid_argument& e) {
            return errore(Stato::BadRequest, e.what());
        } catch (const std::exception& e) {
            std::cerr << "errore interno: " << e.what() << std::endl;
            return errore(Stato::InternalServerError, "errore interno del server");
        }
    }

    Json cifraVoce(const Json& v, const Bytes& chiaveContenitore, const std::string& ctx) {
        // With chiavePropria a random 64-byte item key is sealed under the container key into
        // "key" and every field below is encrypted under it; otherwise the container key is used
        // and "key" is null.
        Bytes chiave = chiaveContenitore;
        Json dati = Json::object();
        const bool propria = v.value("chiavePropria", false);
        if (propria) {
            const Bytes k = casuali(64);
            dati["key"] = cifra2(k, chiaveContenitore);
            chiave = k;
        } else {
            dati["key"] = nullptr;
        }
        // Absent or null seed values stay null; any other non-string is refused.
        auto cif = [&](const char* k) -> Json {
            auto it = v.find(k);
            if (it == v.end() || it->is_null()) return nullptr;
            if (!it->is_string()) throw ErroreSeme(ctx + ": \"" + k + "\" deve essere un testo");
            return cifra2(daTesto(it->get<std::string>()), chiave);
        };
        // Any of username, password, uri or totp makes a login item (type 1); otherwise it is a
        // secure note (type 2).
        const bool login = v.contains("username") || v.contains("password") || v.contains("uri") || v.contains("totp");
        dati["type"] = login ? 1 : 2;
        dati["name"] = cif("nome");
        dati["notes"] = cif("note");
        dati["favorite"] = false;
        dati["reprompt"] = 0;
        dati["fields"] = Json::array();
        if (v.contains("campi")) {
            if (!v["campi"].is_object()) throw ErroreSeme(ctx + ": \"campi\" deve essere un oggetto");
            // Custom fields follow the seed's order, since the ordered JSON type keeps insertion
            // order; name and value are each encrypted.
            for (const auto& [n, valore] : v["campi"].items()) {
                if (!valore.is_string()) throw ErroreSeme(ctx + ": i campi devono essere testi");
                dati["fields"].push_back(Json{{"name", cifra2(daTesto(n), chiave)},
                                              {"value", cifra2(daTesto(valore.get<std::string>()), chiave)},
                                              {"type", 0},
                                              {"linkedId", nullptr}});
            }
        }
        if (login) {
            Json l = Json::object();
            l["username"] = cif("username");
            l["password"] = cif("password");
            l["totp"] = cif("totp");
            l["uris"] = Json::array();
            // A seeded item carries at most one uri, with no match rule.
            if (v.contains("uri")) l["uris"].push_back(Json{{"match", nullptr}, {"uri", cif("uri")}});
            dati["login"] = l;
            dati["secureNote"] = nullptr;
        } else {
            dati["login"] = nullptr;
            dati["secureNote"] = Json{{"type", 0}};
        }
        return dati;
    }

    Json* accountDaEmail(const std::string& email) {
        // Linear scan against the normalised address; the stored addresses were normalised in
        // semina.
        for (Json& a : _d["account"])
            if (a["email"] == normalizza(email)) return &a;
        return nullptr;
    }

    Json* accountDaId(const std::string& id) {
        for (Json& a : _d["account"])
            if (a["id"] == id) return &a;
        return nullptr;
    }

    // The account behind the bearer token, or nothing.
    Json* autorizzato(const QHttpServerRequest& r) {
        // Anything other than "Bearer " plus a known, unexpired token yields null; expired entries
        // are left in accessi.
        const QByteArray auth = intestazione(r, "Authorization");
        if (!auth.startsWith("Bearer ")) return nullptr;
        const std::string token = auth.mid(7).toStdString();
        auto it = _d["accessi"].find(token);
        if (it == _d["accessi"].end()) return nullptr;
        // A token whose expiry equals the current second is already refused.
        if ((*it)["scade"].get<std::int64_t>() <= adessoSecondi()) return nullptr;
        return accountDaId((*it)["account"].get<std::string>());
    }

    QHttpServerResponse prelogin(const QHttpServerRequest& r) {
        const Json corpo = analizzaJson(r.body().toStdString());
        if (!corpo.is_object() || !corpo.contains("email") || !corpo["email"].is_string())
            throw std::invalid_argument("serve \"email\"");
        const Json* a = accountDaEmail(corpo["email"].get<std::string>());
        // Unknown accounts get the default answer, as real servers do.
        Json out = Json::object();
        out["kdf"] = 0;
        // kdf 0 with the account's iterations, or 600000 for an unknown address, the seed default,
        // so the answer does not tell known and unknown addresses apart.
        out["kdfIterations"] = a ? (*a)["iterazioni"].get<int>() : 600000;
        out["kdfMemory"] = nullptr;
        out["kdfParallelism"] = nullptr;
        return json(out);
    }

    QHttpServerResponse serve2fa() {
        // A 400 offering provider "0" as the only second factor, the answer that asks the client
        // for a code.
        Json e = Json::object();
        e["error"] = "invalid_grant";
        e["error_description"] = "Two factor required.";
        e["TwoFactorProviders"] = Json::array({"0"});
        e["TwoFactorProviders2"] = Json{{"0", nullptr}};
        e["MasterPasswordPolicy"] = Json{{"Object", "masterPasswordPolicy"}};
        return json(e, Stato::BadRequest);
    }

    QHttpServerResponse token(const QHttpServerRequest& r) {
        // The client-version header is checked before any form field is read.
        if (intestazione(r, "Bitwarden-Client-Version").isEmpty())
            return erroreToken("version_header_missing", "The Bitwarden-Client-Version header is required.");
        auto campi = leggiModulo(r.body());
        const std::string tipo = campi["grant_type"];
        if (tipo == "refresh_token") {
            // A missing refresh_token field becomes an empty string here and is refused on the
            // next line.
            auto it = _d["rinnovi"].find(campi["refresh_token"]);
            if (campi["refresh_token"].empty() || it == _d["rinnovi"].end()) return erroreToken("invalid_grant", "");
            // A refresh token serves once and for a limited time: each use hands out a new one.
            const Json rinnovo = *it;
            // Erased before the expiry check, and the file saved even on failure, so an expired
            // token is gone for good and a valid one cannot be used twice.
            _d["rinnovi"].erase(it);
            const bool valido = rinnovo.is_object() && rinnovo.value("scade", std::int64_t{0}) > adessoSecondi();
            if (!valido) {
                salva();
                return erroreToken("invalid_grant", "");
            }
            const std::string account = rinnovo["account"].get<std::string>();
            Json out = Json::object();
            // A fresh access token and a fresh refresh token; this answer carries no keys.
            out["access_token"] = nuovoAccesso(account);
            out["expires_in"] = _scadenza;
            out["token_type"] = "Bearer";
            out["refresh_token"] = nuovoRinnovo(account);
            out["scope"] = "api offline_access";
            salva();
            return json(out);
        }
        if (tipo != "password") return erroreToken("unsupported_grant_type", "");
        // The four required form fields must be present and non-empty before any account is looked
        // up.
        for (const char* k : {"username", "password", "client_id", "deviceIdentifier"})
            if (campi[k].empty()) return erroreToken("invalid_request", std::string("manca ") + k);
        Json* a = accountDaEmail(campi["username"]);
        // The password field goes through PBKDF2 with the account's salt and 1000 rounds, then is
        // compared with the stored verifica in constant time; an unknown address and a wrong
        // password get the same answer.
        if (!a || !uguali(daTesto(base64(pbkdf2Sha256(campi["password"], (*a)["sale"].get<std::string>(), 1000, 32))),
                          daTesto((*a)["verifica"].get<std::string>())))
            return erroreToken("invalid_grant", "invalid_username_or_password",
                               std::string("Username or password is incorrect. Try again."));
        std::optional<std::string> ricorda;
        if (!(*a)["totp"].is_null()) {
            const std::string codice = campi["twoFactorToken"];
            const std::string fornitore = campi["twoFactorProvider"];
            if (codice.empty()) return serve2fa();
            // Provider 5 accepts a remember token issued earlier to this account and provider 0
            // checks a TOTP code; any other provider, like a missing code, asks for the second
            // factor again.
            if (fornitore == "5") {
                bool noto = false;
                for (const Json& t : (*a)["ricordati"]) noto = noto || t == codice;
                if (!noto) return serve2fa();
            } else if (fornitore == "0") {
                const std::string segreto = (*a)["totp"].get<std::string>();
                const std::int64_t t = adessoSecondi();
                bool valido = false;
                // One step either side of now is accepted: at t = 1000 the codes for 970, 1000 and
                // 1030, steps 32, 33 and 34.
                for (int passo = -1; passo <= 1; ++passo)
                    valido = valido || codiceTotp(segreto, t + 30 * passo) == codice;
                if (!valido)
                    return erroreToken("invalid_grant", "Two-step token is invalid. Try again.",
                                       std::string("Two-step token is invalid. Try again."));
                // With twoFactorRemember "1" a new remember token is stored on the account and
                // returned as TwoFactorToken; earlier ones stay valid.
                if (campi["twoFactorRemember"] == "1") {
                    ricorda = tokenCasuale();
                    (*a)["ricordati"].push_back(*ricorda);
                }
            } else {
                return serve2fa();
            }
        }
        const std::string id = (*a)["id"].get<std::string>();
        const std::string rinnovo = nuovoRinnovo(id);
        Json out = Json::object();
        out["access_token"] = nuovoAccesso(id);
        out["expires_in"] = _scadenza;
        out["token_type"] = "Bearer";
        out["refresh_token"] = rinnovo;
        out["scope"] = "api offline_access";
        // The password login also returns the encrypted user key, the encrypted private key and
        // the KDF settings needed to open them.
        out["Key"] = (*a)["chiave"];
        out["PrivateKey"] = (*a)["privata"];
        out["Kdf"] = 0;
        out["KdfIterations"] = (*a)["iterazioni"];
        out["ForcePasswordReset"] = false;
        out["ResetMasterPassword"] = false;
        if (ricorda) out["TwoFactorToken"] = *ricorda;
        // Saved so the new tokens and any remember token survive a restart.
        salva();
        return json(out);
    }

    // Refresh tokens last this long unused.
    static constexpr std::int64_t kDurataRinnovo = 30LL * 86400;

    std::string nuovoRinnovo(const std::string& account) {
        const std::string t = tokenCasuale();
        // Expires 30 days (2592000 seconds) after issue; each use replaces it with a new one.
        _d["rinnovi"][t] = Json{{"account", account}, {"scade", adessoSecondi() + kDurataRinnovo}};
        return t;
    }

    std::string nuovoAccesso(const std::string& account) {
        const std::string t = tokenCasuale();
        // Expires after the --scadenza seconds, 3600 by default, the same value reported as
        // expires_in.
        _d["accessi"][t] = Json{{"account", account}, {"scade", adessoSecondi() + _scadenza}};
        return t;
    }

    const Json* organizzazione(const std::string& id) {
        // Linear lookup by id; null when absent.
        for (const Json& o : _d["organizzazioni"])
            if (o["id"] == id) return &o;
        return nullptr;
    }

    const Json* raccolta(const std::string& id) {
        for (const Json& r : _d["raccolte"])
            if (r["id"] == id) return &r;
        return nullptr;
    }

    static bool elenca(const Json& lista, const std::string& id) {
        for (const Json& x : lista)
            if (x == id) return true;
        return false;
    }

    bool puoLeggere(const Json& racc, const std::string& acc) {
        // Either list grants read; write is checked separately where it matters.
        return elenca(racc["scrittura"], acc) || elenca(racc["lettura"], acc);
    }

    // 0: not visible, 1: read only, 2: writable.
    int accesso(const Json& voce, const std::string& acc) {
        // The owner of a personal item can write; organisation items have a null proprietario,
        // which equals no id. Otherwise a collection granting write gives 2 at once and read in
        // any gives 1: an item in A (read) and B (write) is writable whatever the order. Ids with
        // no collection are skipped.
        if (voce["proprietario"] == acc) return 2;
        int livello = 0;
        for (const Json& idR : voce["raccolte"]) {
            const Json* r = raccolta(idR.get<std::string>());
            if (!r) continue;
            if (elenca((*r)["scrittura"], acc)) return 2;
            if (elenca((*r)["lettura"], acc)) livello = 1;
        }
        return livello;
    }

    Json cifrataPer(const Json& voce, const std::string& acc) {
        // edit follows the caller's access, viewPassword is always true, and creationDate reuses
        // the revision date, so it moves on every update.
        Json c = Json::object();
        c["object"] = "cipherDetails";
        c["id"] = voce["id"];
        c["organizationId"] = voce["organizzazione"];
        c["folderId"] = nullptr;
        c["edit"] = accesso(voce, acc) == 2;
        c["viewPassword"] = true;
        for (const auto& [k, v] : voce["dati"].items()) c[k] = v;
        c["collectionIds"] = voce["raccolte"];
        c["revisionDate"] = voce["revisione"];
        c["creationDate"] = voce["revisione"];
        c["deletedDate"] = voce["cancellata"];
        return c;
    }

    QHttpServerResponse sync(const QHttpServerRequest& r) {
        Json* a = autorizzato(r);
        if (!a) return errore(Stato::Unauthorized, "token non valido o scaduto");
        const std::string acc = (*a)["id"].get<std::string>();
        // Lists only organisations that have the caller among their members, each with that
        // member's own sealed key.
        Json orgs = Json::array();
        for (const Json& o : _d["organizzazioni"])
            for (const Json& m : o["membri"])
                if (m["account"] == acc)
                    orgs.push_back(Json{{"object", "profileOrganization"},
                                        {"id", o["id"]},
                                        {"name", o["nome"]},
                                        {"key", m["chiave"]},
                                        {"enabled", true},
                                        {"type", 2},
                                        {"status", 2}});
        Json profilo = Json::object();
        profilo["object"] = "profile";
        profilo["id"] = acc;
        profilo["name"] = (*a)["nome"];
        profilo["email"] = (*a)["email"];
        profilo["key"] = (*a)["chiave"];
        profilo["privateKey"] = (*a)["privata"];
        profilo["organizations"] = orgs;
        Json raccolte = Json::array();
        // Collections the caller can read, marked readOnly when the caller is not in scrittura.
        for (const Json& rc : _d["raccolte"])
            if (puoLeggere(rc, acc))
                raccolte.push_back(Json{{"object", "collectionDetails"},
                                        {"id", rc["id"]},
                                        {"organizationId", rc["organizzazione"]},
                                        {"name", rc["nome"]},
                                        {"externalId", nullptr},
                                        {"readOnly", !elenca(rc["scrittura"], acc)}});
        Json cifrate = Json::array();
        // Trashed items are included with their deletedDate; folders, policies and sends are
        // always empty.
        for (const Json& v : _d["voci"])
            if (accesso(v, acc) > 0) cifrate.push_back(cifrataPer(v, acc));
        Json out = Json::object();
        out["object"] = "sync";
        out["profile"] = profilo;
        out["folders"] = Json::array();
        out["collections"] = raccolte;
        out["ciphers"] = cifrate;
        out["domains"] = nullptr;
        out["policies"] = Json::array();
        out["sends"] = Json::array();
        return json(out);
    }

    // Checks an item body from a client and keeps what a server keeps.
    Json datiDalCorpo(const Json& c) {
        // Only the known fields are kept, each encrypted one must look like a type-2 string or be
        // null, and anything else in the body is dropped; name is the only encrypted field that
        // must be present.
        if (!c.is_object()) throw std::invalid_argument("l'oggetto della voce manca");
        if (!c.contains("type") || !c["type"].is_number_integer() || (c["type"] != 1 && c["type"] != 2))
            throw std::invalid_argument("\"type\" deve essere 1 (login) o 2 (nota)");
        if (!c.contains("name") || !c["name"].is_string() || !sembra2(c["name"].get<std::string>()))
            throw std::invalid_argument("\"name\" deve essere una EncString di tipo 2");
        // enc checks the shape alone through sembra2; nothing is decrypted.
        auto enc = [](const Json& v, const char* cosa) {
            if (!v.is_null() && !(v.is_string() && sembra2(v.get<std::string>())))
                throw std::invalid_argument(std::string("\"") + cosa + "\" deve essere una EncString di tipo 2 o null");
        };
        Json d = Json::object();
        d["key"] = c.value("key", Json(nullptr));
        enc(d["key"], "key");
        d["type"] = c["type"];
        d["name"] = c["name"];
        d["notes"] = c.value("notes", Json(nullptr));
        enc(d["notes"], "notes");
        // favorite defaults to false and reprompt to 0 when absent.
        d["favorite"] = c.value("favorite", false);
        d["reprompt"] = c.value("reprompt", 0);
        d["fields"] = Json::array();
        if (c.contains("fields") && !c["fields"].is_null()) {
            if (!c["fields"].is_array()) throw std::invalid_argument("\"fields\" deve essere una lista");
            for (const Json& f : c["fields"]) {
                if (!f.is_object()) throw std::invalid_argument("campo non valido");
                enc(f.value("name", Json(nullptr)), "fields.name");
                enc(f.value("value", Json(nullptr)), "fields.value");
                d["fields"].push_back(Json{{"name", f.value("name", Json(nullptr))},
                                           {"value", f.value("value", Json(nullptr))},
                                           {"type", f.value("type", 0)},
                                           {"linkedId", nullptr}});
            }
        }
        // A login item keeps username, password, totp and its uris; a note gets an empty
        // secureNote and a null login.
        if (c["type"] == 1) {
            const Json l = c.value("login", Json::object());
            if (!l.is_object()) throw std::invalid_argument("\"login\" deve essere un oggetto");
            Json login = Json::object();
            for (const char* k : {"username", "password", "totp"}) {
                login[k] = l.value(k, Json(nullptr));
                enc(login[k], k);
            }
            login["uris"] = Json::array();
            const Json uris = l.value("uris", Json::array());
            if (!uris.is_array()) throw std::invalid_argument("\"uris\" deve essere una lista");
            for (const Json& u : uris) {
                if (!u.is_object()) throw std::invalid_argument("uri non valido");
                enc(u.value("uri", Json(nullptr)), "uri");
                login["uris"].push_back(
                    Json{{"match", u.value("match", Json(nullptr))}, {"uri", u.value("uri", Json(nullptr))}});
            }
            d["login"] = login;
            d["secureNote"] = nullptr;
        } else {
            d["login"] = nullptr;
            d["secureNote"] = Json{{"type", 0}};
        }
        return d;
    }

    QHttpServerResponse crea(const QHttpServerRequest& r) {
        Json* a = autorizzato(r);
        if (!a) return errore(Stato::Unauthorized, "token non valido o scaduto");
        const std::string acc = (*a)["id"].get<std::string>();
        const Json corpo = analizzaJson(r.body().toStdString());
        if (!corpo.is_object()) throw std::invalid_argument("il corpo deve essere un oggetto");
        const Json c = corpo.value("cipher", Json(nullptr));
        const Json ids = corpo.value("collectionIds", Json(nullptr));
        // Only organisation items are created here: at least one collection and an organizationId
        // are required, so a personal item cannot be created.
        if (!ids.is_array() || ids.empty())
            throw std::invalid_argument("serve almeno una raccolta in \"collectionIds\"");
        if (!c.is_object() || !c.contains("organizationId") || !c["organizationId"].is_string())
            throw std::invalid_argument("una voce di raccolta vuole \"organizationId\"");
        const std::string org = c["organizationId"].get<std::string>();
        if (!organizzazione(org)) return errore(Stato::NotFound, "organizzazione sconosciuta");
        // Each collection must exist, belong to that organisation and be readable by the caller,
        // or the answer is 404 as if unknown; a readable but not writable one gives 403.
        for (const Json& id : ids) {
            if (!id.is_string()) throw std::invalid_argument("\"collectionIds\" deve contenere testi");
            const Json* rc = raccolta(id.get<std::string>());
            if (!rc || (*rc)["organizzazione"] != org || !puoLeggere(*rc, acc))
                return errore(Stato::NotFound, "raccolta sconosciuta");
            if (!elenca((*rc)["scrittura"], acc))
                return errore(Stato::Forbidden, "You do not have permissions to edit this.");
        }
        Json voce = Json::object();
        voce["id"] = nuovoId();
        voce["proprietario"] = nullptr;
        voce["organizzazione"] = org;
        // The collection ids are stored as sent, and the owner stays null.
        voce["raccolte"] = ids;
        voce["dati"] = datiDalCorpo(c);
        voce["revisione"] = adessoIso();
        voce["cancellata"] = nullptr;
        _d["voci"].push_back(voce);
        salva();
        return json(cifrataPer(voce, acc));
    }

    Json* voce(const std::string& id) {
        for (Json& v : _d["voci"])
            if (v["id"] == id) return &v;
        return nullptr;
    }

    QHttpServerResponse aggiorna(const std::string& id, const QHttpServerRequest& r) {
        Json* a = autorizzato(r);
        if (!a) return errore(Stato::Unauthorized, "token non valido o scaduto");
        const std::string acc = (*a)["id"].get<std::string>();
        Json* v = voce(id);
        // A 404 for items the caller cannot see and a 403 for read-only ones, so an invisible item
        // looks the same as a missing one.
        if (!v || accesso(*v, acc) == 0) return errore(Stato::NotFound, "Resource not found.");
        if (accesso(*v, acc) < 2) return errore(Stato::Forbidden, "You do not have permissions to edit this.");
        const Json c = analizzaJson(r.body().toStdString());
        if (!c.is_object()) throw std::invalid_argument("il corpo deve essere un oggetto");
        // An organisation item must name its organisation; for a personal item the stored value is
        // null, so organizationId must be null or absent.
        if (c.value("organizationId", Json(nullptr)) != (*v)["organizzazione"])
            throw std::invalid_argument("\"organizationId\" non corrisponde alla voce");
        (*v)["dati"] = datiDalCorpo(c);
        (*v)["revisione"] = adessoIso();
        // Only the data and revision date change; collections and owner stay as they were.
        salva();
        return json(cifrataPer(*v, acc));
    }

    QHttpServerResponse cestina(const std::string& id, const QHttpServerRequest& r) {
        Json* a = autorizzato(r);
        if (!a) return errore(Stato::Unauthorized, "token non valido o scaduto");
        const std::string acc = (*a)["id"].get<std::string>();
        Json* v = voce(id);
        if (!v || accesso(*v, acc) == 0) return errore(Stato::NotFound, "Resource not found.");
        if (accesso(*v, acc) < 2) return errore(Stato::Forbidden, "You do not have permissions to edit this.");
        (*v)["cancellata"] = adessoIso();
        (*v)["revisione"] = adessoIso();
        // A soft delete: the item stays and sync reports it with its deletedDate, and trashing it
        // again refreshes both dates. The 200 answer has no body.
        salva();
        return QHttpServerResponse(Stato::Ok);
    }

    QString _file;
    int _scadenza;
    Json _d;
};

int uso(const char* messaggio) {
    std::cerr << messaggio
              << "\nuso: olmavanti-vault-prova --dati CARTELLA [--seme FILE] [--porta N] [--scadenza SECONDI]\n";
    // 2 is the exit code of every usage error.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString dati, seme;
    // Defaults: port 47018 and access tokens lasting 3600 seconds.
    int porta = 47018, scadenza = 3600;
    const QStringList a = app.arguments();
    for (qsizetype i = 1; i < a.size(); ++i) {
        auto valore = [&]() -> std::optional<QString> {
            // Consumes the next argument as the value; at the end of the list it returns nothing
            // and the index does not move.
            if (i + 1 >= a.size()) return std::nullopt;
            return a[++i];
        };
        bool ok = true;
        if (a[i] == QLatin1String("--dati")) {
            auto v = valore();
            if (!v) return uso("--dati vuole una cartella");
            dati = *v;
        } else if (a[i] == QLatin1String("--seme")) {
            auto v = valore();
            if (!v) return uso("--seme vuole un file");
            seme = *v;
        } else if (a[i] == QLatin1String("--porta")) {
            auto v = valore();
            // A missing value becomes -1 and fails the range check. Port 0 is accepted: the system
            // picks a free port and the printed line reports the one chosen.
            porta = v ? v->toInt(&ok) : -1;
            if (!ok || porta < 0 || porta > 65535) return uso("--porta vuole un numero fra 0 e 65535");
        } else if (a[i] == QLatin1String("--scadenza")) {
            auto v = valore();
            scadenza = v ? v->toInt(&ok) : -1;
            if (!ok || scadenza < 1) return uso("--scadenza vuole un numero di secondi positivo");
        } else {
            return uso(("argomento sconosciuto: " + a[i].toStdString()).c_str());
        }
    }
    if (dati.isEmpty()) return uso("manca --dati");
    // The port first: a server that cannot listen writes nothing.
    QHttpServer http;
    const quint16 scelta = http.listen(QHostAddress::LocalHost, static_cast<quint16>(porta));
    if (scelta == 0) {
        std::cerr << "impossibile ascoltare su 127.0.0.1:" << porta << "\n";
        return 1;
    }
    // Checked before mkpath, so only a folder made by this start is removed on failure.
    const bool cartellaNuova = !QFileInfo::exists(dati);
    // A folder this start made is removed again when the start fails: no empty data folder
    // left to be mistaken for a seeded one.
    auto fallito = [&](int codice) {
        if (cartellaNuova) QDir(dati).removeRecursively();
        return codice;
    };
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(dati)) return uso("impossibile creare la cartella dei dati");
    // The data folder is for this user alone; a looser one (or data file) is closed at start.
    QFile::setPermissions(dati, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (QFile::exists(dati + "/vault.json"))
        QFile::setPermissions(dati + "/vault.json", QFile::ReadOwner | QFile::WriteOwner);
    Server server(dati, scadenza);
    try {
        // An existing vault.json wins and --seme is then ignored; only an empty folder is seeded,
        // and the result is saved at once so later starts read it.
        server.carica();
        if (!server.caricato()) {
            if (seme.isEmpty()) return fallito(uso("la cartella dei dati è vuota: serve --seme"));
            QFile f(seme);
            if (!f.open(QIODevice::ReadOnly))
                return fallito(uso(("impossibile leggere il seme " + seme.toStdString()).c_str()));
            server.semina(analizzaJson(f.readAll().toStdString()));
            server.salva();
        }
    } catch (const std::exception& e) {
        // Any exception from reading or seeding ends the start with code 2 and removes a folder
        // this start created.
        std::cerr << "seme o dati non validi: " << e.what() << "\n";
        return fallito(2);
    }
    // Nothing is served before the event loop runs, so the routes may come after listening.
    server.rotte(http);
    // Flushed at once: with stdout on a pipe the line would otherwise wait in the buffer, and
    // whoever waits for "porta N" would not see it.
    std::printf("porta %u\n", scelta);
    std::fflush(stdout);
    return app.exec();
}
