#!/usr/bin/python3
# A Secret Service that offers no encryption: OpenSession answers NotSupported
# for every algorithm but "plain", as services without transport encryption
# do. Items live in memory, in one unlocked collection that is the default.
# Runs on the session bus named by DBUS_SESSION_BUS_ADDRESS until killed.
import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.secrets"
SERVICE_PATH = "/org/freedesktop/secrets"
COLLECTION_PATH = SERVICE_PATH + "/collection/login"
SERVICE_IFACE = "org.freedesktop.Secret.Service"
COLLECTION_IFACE = "org.freedesktop.Secret.Collection"
ITEM_IFACE = "org.freedesktop.Secret.Item"


class NotSupported(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.DBus.Error.NotSupported"


class Item(dbus.service.Object):
    def __init__(self, bus, path, store, attributes, secret):
        super().__init__(bus, path)
        self.path = path
        self.store = store
        self.attributes = attributes
        self.secret = secret

    @dbus.service.method(ITEM_IFACE, in_signature="o", out_signature="(oayays)")
    def GetSecret(self, session):
        return (session, dbus.ByteArray(b""), dbus.ByteArray(self.secret), "text/plain")

    @dbus.service.method(ITEM_IFACE, in_signature="", out_signature="o")
    def Delete(self):
        self.store.items.remove(self)
        self.remove_from_connection()
        return dbus.ObjectPath("/")


class Collection(dbus.service.Object):
    def __init__(self, bus, store):
        super().__init__(bus, COLLECTION_PATH)
        self.bus = bus
        self.store = store
        self.next_item = 1

    @dbus.service.method(COLLECTION_IFACE, in_signature="a{sv}(oayays)b", out_signature="oo")
    def CreateItem(self, properties, secret, replace):
        attributes = {str(k): str(v) for k, v in properties.get("org.freedesktop.Secret.Item.Attributes", {}).items()}
        value = bytes(secret[2])
        if replace:
            for item in self.store.items:
                if item.attributes == attributes:
                    item.secret = value
                    return (dbus.ObjectPath(item.path), dbus.ObjectPath("/"))
        path = "%s/%d" % (COLLECTION_PATH, self.next_item)
        self.next_item += 1
        self.store.items.append(Item(self.bus, path, self.store, attributes, value))
        return (dbus.ObjectPath(path), dbus.ObjectPath("/"))


class Service(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, SERVICE_PATH)
        self.items = []
        self.sessions = 0
        self.collection = Collection(bus, self)

    @dbus.service.method(SERVICE_IFACE, in_signature="sv", out_signature="vo")
    def OpenSession(self, algorithm, _input):
        if algorithm != "plain":
            raise NotSupported("only plain sessions are offered")
        self.sessions += 1
        return (dbus.String("", variant_level=1), dbus.ObjectPath("%s/session/%d" % (SERVICE_PATH, self.sessions)))

    @dbus.service.method(SERVICE_IFACE, in_signature="s", out_signature="o")
    def ReadAlias(self, name):
        return dbus.ObjectPath(COLLECTION_PATH if name == "default" else "/")

    @dbus.service.method(SERVICE_IFACE, in_signature="a{ss}", out_signature="aoao")
    def SearchItems(self, attributes):
        wanted = {str(k): str(v) for k, v in attributes.items()}
        found = [dbus.ObjectPath(i.path) for i in self.items if wanted.items() <= i.attributes.items()]
        return (dbus.Array(found, signature="o"), dbus.Array([], signature="o"))

    @dbus.service.method(SERVICE_IFACE, in_signature="ao", out_signature="aoo")
    def Unlock(self, objects):
        return (dbus.Array(objects, signature="o"), dbus.ObjectPath("/"))


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    service = Service(bus)
    name = dbus.service.BusName(BUS_NAME, bus)
    GLib.MainLoop().run()
    del service, name


if __name__ == "__main__":
    main()
