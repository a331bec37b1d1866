#!/usr/bin/python3
"""A stand-in polkit authority for the tests.

Owns org.freedesktop.PolicyKit1 on the bus at DBUS_SYSTEM_BUS_ADDRESS and answers every
CheckAuthorization the way argv[1] says; each call is written to the JSON file argv[2] before the
answer leaves, together with the start time this process reads itself from /proc for the pid it
was given. CancelCheckAuthorization appends the id to argv[2] + ".annullate" and ends the call
waiting under that id, as polkit does. Prints "pronto" once it owns the name.
"""
import json
import os
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MODO, REGISTRO = sys.argv[1], sys.argv[2]
INTERFACCIA = "org.freedesktop.PolicyKit1.Authority"

RISPOSTE = {
    "autorizzato": (True, False, {}),
    "negato": (False, False, {}),
    "annullato": (False, False, {"polkit.dismissed": "true"}),
    "senza_agente": (False, True, {}),
}


class ErroreFallito(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.PolicyKit1.Error.Failed"


class ErroreAnnullato(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.PolicyKit1.Error.Cancelled"


def inizio_di(pid):
    with open(f"/proc/{pid}/stat") as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


class Autorita(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/PolicyKit1/Authority")
        self.in_sospeso = {}

    @dbus.service.method(INTERFACCIA, in_signature="(sa{sv})sa{ss}us", out_signature="(bba{ss})",
                         async_callbacks=("rispondi", "fallisci"))
    def CheckAuthorization(self, soggetto, azione, dettagli, flag, annullamento, rispondi, fallisci):
        tipo, campi = soggetto
        pid = int(campi.get("pid", 0))
        with open(REGISTRO, "w") as f:
            json.dump({
                "tipo": str(tipo),
                "soggetto": {str(k): [type(v).__name__, int(v)] for k, v in campi.items()},
                "inizio_letto": inizio_di(pid) if pid else None,
                "azione": str(azione),
                "dettagli": {str(k): str(v) for k, v in dettagli.items()},
                "flag": int(flag),
                "annullamento": str(annullamento),
            }, f)
        if MODO == "lento":
            self.in_sospeso[str(annullamento)] = fallisci  # never answered
        elif MODO == "azione_sconosciuta":
            fallisci(ErroreFallito(f"Action {azione} is not registered"))
        else:
            rispondi(dbus.Struct(RISPOSTE[MODO], signature="bba{ss}"))

    @dbus.service.method(INTERFACCIA, in_signature="s", out_signature="")
    def CancelCheckAuthorization(self, annullamento):
        with open(REGISTRO + ".annullate", "a") as f:
            f.write(str(annullamento) + "\n")
        fallisci = self.in_sospeso.pop(str(annullamento), None)
        if fallisci:
            fallisci(ErroreAnnullato("Authorization check has been cancelled"))


dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
autorita = Autorita(bus)
nome = dbus.service.BusName("org.freedesktop.PolicyKit1", bus, do_not_queue=True)
print("pronto", flush=True)
GLib.MainLoop().run()
