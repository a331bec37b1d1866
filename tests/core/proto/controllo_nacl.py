#!/usr/bin/python3
"""Independent check of the protocol bytes with PyNaCl and hashlib.

Reads a JSON object of cases on stdin (made by the C++ tests), checks each one, and prints a
JSON object of results plus envelopes and keys made here for the C++ side to open.
"""
import base64
import hashlib
import json
import sys

import nacl.exceptions
import nacl.public
import nacl.signing


def b64u(b):
    return base64.urlsafe_b64encode(b).decode().rstrip("=")


def ub64u(s):
    return base64.urlsafe_b64decode(s + "=" * (-len(s) % 4))


def verifica(pub, msg, firma):
    try:
        nacl.signing.VerifyKey(pub).verify(msg, firma)
        return True
    except nacl.exceptions.BadSignatureError:
        return False


def messaggio_busta(busta, suffisso=""):
    return ("olmavanti/v1/" + busta["tipo"] + suffisso + "\n").encode() + ub64u(busta["dati"])


casi = json.load(sys.stdin)
out = {}

out["buste"] = [
    verifica(ub64u(b["chiave"]), messaggio_busta(b), ub64u(b["firma"])) and json.loads(ub64u(b["dati"])) == b["atteso"]
    for b in casi["buste"]
]

# Token: seeds from keyed BLAKE2b, the key pairs they make, and the proof.
t = casi["token"]
token = ub64u(t["token"])
seme_firma = hashlib.blake2b(b"olmavanti/token/firma", key=token, digest_size=32).digest()
seme_busta = hashlib.blake2b(b"olmavanti/token/busta", key=token, digest_size=32).digest()
firma_pub = bytes(nacl.signing.SigningKey(seme_firma).verify_key)
busta_pub = bytes(nacl.public.PrivateKey.from_seed(seme_busta).public_key)
out["token_pubbliche"] = [b64u(busta_pub), b64u(firma_pub)]
prova = t["prova"]
out["token_prova"] = verifica(firma_pub, messaggio_busta(prova["busta"], "-token"), ub64u(prova["firma"]))
# The envelope's own signature must not pass as a token proof.
out["token_prova_busta"] = verifica(
    firma_pub, messaggio_busta(prova["busta"], "-token"), ub64u(prova["busta"]["firma"]))

s = casi["sfida"]
out["sfida"] = verifica(ub64u(s["pub"]), b"olmavanti/v1/ws\n" + s["nonce"].encode(), ub64u(s["firma"]))

a = casi["auth"]
pub, quando, firma = a["intestazione"].split(".")
out["auth"] = pub == a["pub"] and verifica(
    ub64u(pub), ("olmavanti/v1/auth\nGET\n" + a["percorso"] + "\n" + quando).encode(), ub64u(firma))

# Sealed boxes opened with the recipient's secret key.
out["sigilli"] = []
for c in casi["sigilli"]:
    sk = nacl.public.PrivateKey(ub64u(c["segreta"]))
    out["sigilli"].append(json.loads(nacl.public.SealedBox(sk).decrypt(ub64u(c["sigillo"]))))

out["codici"] = [
    (lambda b32: b32[:4] + "-" + b32[4:8])(base64.b32encode(hashlib.sha256(ub64u(k)).digest()).decode())
    for k in casi["codici"]
]
out["codici_sessione"] = [
    (lambda b32: b32[:3] + " " + b32[3:6])(base64.b32encode(hashlib.sha256(ub64u(k)).digest()).decode())
    for k in casi["codici"]
]

# Envelopes signed here, for the C++ side to open.
chiave = nacl.signing.SigningKey.generate()
fatte = []
for tipo, dati in [("persona+", {"email": "àlice@esempio.it", "ruolo": "titolare"}), ("richiesta", {"n": [1, 2.5, None]})]:
    testo = json.dumps(dati, ensure_ascii=False, separators=(", ", ": ")).encode()
    firma = chiave.sign(("olmavanti/v1/" + tipo + "\n").encode() + testo).signature
    fatte.append({"busta": {"v": 1, "tipo": tipo, "dati": b64u(testo), "chiave": b64u(bytes(chiave.verify_key)),
                            "firma": b64u(firma)}, "dati": dati})
out["fatte"] = fatte
json.dump(out, sys.stdout)
