#include "auth/secret_service.hpp"

#include <openssl/crypto.h>

#include <fmt/format.h>

namespace tarrydex::auth {
namespace {

constexpr const char* kDest = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceIface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionIface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemIface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptIface = "org.freedesktop.Secret.Prompt";
constexpr const char* kContentType = "text/plain";

Error oom() { return Error("out of memory"); }
Error bad_reply() { return Error("unexpected reply from the Secret Service"); }

// Appending only fails when memory runs out; the helpers report it as false
// so the callers can give up on the keyring.
bool append_string(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

bool append_path(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}

bool append_bytes(DBusMessageIter* it, const std::uint8_t* data, std::size_t size) {
  DBusMessageIter arr;
  if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &arr)) return false;
  const std::uint8_t* p = data;
  if (!dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, static_cast<int>(size))) {
    dbus_message_iter_abandon_container(it, &arr);
    return false;
  }
  return dbus_message_iter_close_container(it, &arr);
}

bool append_bytes(DBusMessageIter* it, const Bytes& b) { return append_bytes(it, b.data(), b.size()); }

bool append_attributes(DBusMessageIter* it, const Attributes& attributes) {
  DBusMessageIter arr;
  if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "{ss}", &arr)) return false;
  for (const auto& [k, v] : attributes) {
    DBusMessageIter entry;
    if (!dbus_message_iter_open_container(&arr, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !append_string(&entry, k) || !append_string(&entry, v) ||
        !dbus_message_iter_close_container(&arr, &entry)) {
      dbus_message_iter_abandon_container(it, &arr);
      return false;
    }
  }
  return dbus_message_iter_close_container(it, &arr);
}

// One (oayays) Secret.
bool append_secret(DBusMessageIter* it, const std::string& session, const Bytes& parameters,
                   const std::uint8_t* value, std::size_t value_size) {
  DBusMessageIter st;
  if (!dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st)) return false;
  if (!append_path(&st, session) || !append_bytes(&st, parameters) || !append_bytes(&st, value, value_size) ||
      !append_string(&st, kContentType)) {
    dbus_message_iter_abandon_container(it, &st);
    return false;
  }
  return dbus_message_iter_close_container(it, &st);
}

Result<Bytes> read_bytes(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(it) != DBUS_TYPE_BYTE) {
    return bad_reply();
  }
  DBusMessageIter arr;
  dbus_message_iter_recurse(it, &arr);
  const std::uint8_t* data = nullptr;
  int n = 0;
  dbus_message_iter_get_fixed_array(&arr, &data, &n);
  return Bytes(data, data + n);
}

Result<std::string> read_path(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_OBJECT_PATH) return bad_reply();
  const char* p = nullptr;
  dbus_message_iter_get_basic(it, &p);
  return std::string(p);
}

Result<std::vector<std::string>> read_paths(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY ||
      dbus_message_iter_get_element_type(it) != DBUS_TYPE_OBJECT_PATH) {
    return bad_reply();
  }
  std::vector<std::string> out;
  DBusMessageIter arr;
  dbus_message_iter_recurse(it, &arr);
  while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_OBJECT_PATH) {
    const char* p = nullptr;
    dbus_message_iter_get_basic(&arr, &p);
    out.emplace_back(p);
    dbus_message_iter_next(&arr);
  }
  return out;
}

// The single object path a reply carries first (ReadAlias, Delete, ...).
Result<std::string> first_path(const bus::Message& reply) {
  DBusMessageIter it;
  if (!dbus_message_iter_init(reply.get(), &it)) return bad_reply();
  return read_path(&it);
}

bool is_prompt(const std::string& path) { return path != "/"; }

}  // namespace

Result<SecretService> SecretService::connect(bus::Clock::time_point deadline) {
  auto address = bus::session_bus_address();
  if (!address) return Error("no session bus");
  auto conn = bus::Connection::open(*address, deadline);
  if (!conn) return std::move(conn).error();
  SecretService service(std::move(*conn), deadline);
  if (auto s = service.open_session(); !s) return std::move(s).error();
  return service;
}

Status SecretService::open_session() {
  // Encrypted first; a service without it says NotSupported and gets plain.
  auto pair = DhKeyPair::generate();
  if (pair) {
    bus::Message msg = bus::method_call(kDest, kServicePath, kServiceIface, "OpenSession");
    DBusMessageIter it;
    DBusMessageIter var;
    if (!msg) return oom();
    dbus_message_iter_init_append(msg.get(), &it);
    const std::string algorithm(kAlgorithmDh);
    if (!append_string(&it, algorithm) ||
        !dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "ay", &var) ||
        !append_bytes(&var, pair->public_key()) || !dbus_message_iter_close_container(&it, &var)) {
      return oom();
    }
    auto reply = conn_.call(msg, deadline_);
    if (reply) {
      DBusMessageIter rit;
      DBusMessageIter out;
      if (!dbus_message_iter_init(reply->get(), &rit) || dbus_message_iter_get_arg_type(&rit) != DBUS_TYPE_VARIANT) {
        return bad_reply();
      }
      dbus_message_iter_recurse(&rit, &out);
      auto peer = read_bytes(&out);
      if (!peer) return std::move(peer).error();
      dbus_message_iter_next(&rit);
      auto session = read_path(&rit);
      if (!session) return std::move(session).error();
      auto key = SessionKey::derive(*pair, *peer);
      if (!key) return std::move(key).error();
      key_.emplace(std::move(*key));
      session_ = std::move(*session);
      algorithm_ = algorithm;
      return {};
    }
    // Any refusal (NotSupported from a service without it) leads to plain;
    // a service that did not answer in time fails plain just as fast.
  }
  bus::Message msg = bus::method_call(kDest, kServicePath, kServiceIface, "OpenSession");
  if (!msg) return oom();
  DBusMessageIter it;
  DBusMessageIter var;
  dbus_message_iter_init_append(msg.get(), &it);
  const std::string algorithm(kAlgorithmPlain);
  if (!append_string(&it, algorithm) ||
      !dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &var) ||
      !append_string(&var, "") || !dbus_message_iter_close_container(&it, &var)) {
    return oom();
  }
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter rit;
  if (!dbus_message_iter_init(reply->get(), &rit)) return bad_reply();
  dbus_message_iter_next(&rit);
  auto session = read_path(&rit);
  if (!session) return std::move(session).error();
  session_ = std::move(*session);
  algorithm_ = algorithm;
  return {};
}

Status SecretService::run_prompt(const std::string& prompt) {
  const std::string rule = fmt::format("type='signal',interface='{}',member='Completed',path='{}'", kPromptIface, prompt);
  if (auto s = conn_.add_match(rule, deadline_); !s) return s;
  bus::Message msg = bus::method_call(kDest, prompt.c_str(), kPromptIface, "Prompt");
  const char* window = "";
  if (!msg || !dbus_message_append_args(msg.get(), DBUS_TYPE_STRING, &window, DBUS_TYPE_INVALID)) return oom();
  if (auto reply = conn_.call(msg, deadline_); !reply) return std::move(reply).error();
  auto signal = conn_.wait_signal(prompt, kPromptIface, "Completed", deadline_);
  if (!signal) return std::move(signal).error();
  dbus_bool_t dismissed = TRUE;
  DBusMessageIter it;
  if (!dbus_message_iter_init(signal->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN) {
    return bad_reply();
  }
  dbus_message_iter_get_basic(&it, &dismissed);
  if (dismissed) return Error("the keyring prompt was dismissed");
  return {};
}

Result<std::string> SecretService::unlocked_default_collection() {
  bus::Message alias = bus::method_call(kDest, kServicePath, kServiceIface, "ReadAlias");
  const char* name = "default";
  if (!alias || !dbus_message_append_args(alias.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return oom();
  auto reply = conn_.call(alias, deadline_);
  if (!reply) return std::move(reply).error();
  auto collection = first_path(*reply);
  if (!collection) return collection;
  if (*collection == "/") return Error("the keyring has no default collection");

  bus::Message get = bus::method_call(kDest, collection->c_str(), DBUS_INTERFACE_PROPERTIES, "Get");
  const char* iface = kCollectionIface;
  const char* prop = "Locked";
  if (!get || !dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop,
                                        DBUS_TYPE_INVALID)) {
    return oom();
  }
  auto locked_reply = conn_.call(get, deadline_);
  if (!locked_reply) return std::move(locked_reply).error();
  DBusMessageIter it;
  DBusMessageIter var;
  if (!dbus_message_iter_init(locked_reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    return bad_reply();
  }
  dbus_message_iter_recurse(&it, &var);
  if (dbus_message_iter_get_arg_type(&var) != DBUS_TYPE_BOOLEAN) return bad_reply();
  dbus_bool_t locked = TRUE;
  dbus_message_iter_get_basic(&var, &locked);
  if (!locked) return collection;

  bus::Message unlock = bus::method_call(kDest, kServicePath, kServiceIface, "Unlock");
  if (!unlock) return oom();
  DBusMessageIter uit;
  DBusMessageIter arr;
  dbus_message_iter_init_append(unlock.get(), &uit);
  if (!dbus_message_iter_open_container(&uit, DBUS_TYPE_ARRAY, DBUS_TYPE_OBJECT_PATH_AS_STRING, &arr) ||
      !append_path(&arr, *collection) || !dbus_message_iter_close_container(&uit, &arr)) {
    return oom();
  }
  auto unlocked = conn_.call(unlock, deadline_);
  if (!unlocked) return std::move(unlocked).error();
  DBusMessageIter rit;
  if (!dbus_message_iter_init(unlocked->get(), &rit)) return bad_reply();
  auto done = read_paths(&rit);
  if (!done) return std::move(done).error();
  dbus_message_iter_next(&rit);
  auto prompt = read_path(&rit);
  if (!prompt) return prompt;
  if (is_prompt(*prompt)) {
    if (auto s = run_prompt(*prompt); !s) return std::move(s).error();
  } else if (done->empty()) {
    return Error("the keyring stayed locked");
  }
  return collection;
}

Result<std::vector<std::string>> SecretService::search(const std::string& collection, const Attributes& attributes) {
  bus::Message msg = bus::method_call(kDest, collection.c_str(), kCollectionIface, "SearchItems");
  if (!msg) return oom();
  DBusMessageIter it;
  dbus_message_iter_init_append(msg.get(), &it);
  if (!append_attributes(&it, attributes)) return oom();
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter rit;
  if (!dbus_message_iter_init(reply->get(), &rit)) return bad_reply();
  return read_paths(&rit);
}

Result<std::optional<std::string>> SecretService::read(const Attributes& attributes) {
  auto collection = unlocked_default_collection();
  if (!collection) return std::move(collection).error();
  auto items = search(*collection, attributes);
  if (!items) return std::move(items).error();
  if (items->empty()) return std::optional<std::string>();
  if (items->size() > 1) return Error("more than one keyring item matches");

  bus::Message msg = bus::method_call(kDest, items->front().c_str(), kItemIface, "GetSecret");
  const char* session = session_.c_str();
  if (!msg || !dbus_message_append_args(msg.get(), DBUS_TYPE_OBJECT_PATH, &session, DBUS_TYPE_INVALID)) return oom();
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter it;
  DBusMessageIter st;
  if (!dbus_message_iter_init(reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) {
    return bad_reply();
  }
  dbus_message_iter_recurse(&it, &st);
  dbus_message_iter_next(&st);  // the session
  auto parameters = read_bytes(&st);
  if (!parameters) return std::move(parameters).error();
  dbus_message_iter_next(&st);
  auto value = read_bytes(&st);
  if (!value) return std::move(value).error();
  if (!key_) {
    std::string secret(value->begin(), value->end());
    OPENSSL_cleanse(value->data(), value->size());
    return std::optional<std::string>(std::move(secret));
  }
  auto secret = key_->decrypt(*parameters, *value);
  if (!secret) return std::move(secret).error();
  return std::optional<std::string>(std::move(*secret));
}

Status SecretService::store(const Attributes& attributes, const std::string& label, const std::string& secret) {
  auto collection = unlocked_default_collection();
  if (!collection) return std::move(collection).error();

  Bytes parameters;
  Bytes value;
  if (key_) {
    auto sealed = key_->encrypt(secret);
    if (!sealed) return std::move(sealed).error();
    parameters = std::move(sealed->iv);
    value = std::move(sealed->ciphertext);
  }
  const auto* plain = reinterpret_cast<const std::uint8_t*>(secret.data());

  bus::Message msg = bus::method_call(kDest, collection->c_str(), kCollectionIface, "CreateItem");
  if (!msg) return oom();
  DBusMessageIter it;
  DBusMessageIter props;
  dbus_message_iter_init_append(msg.get(), &it);
  if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &props)) return oom();
  {
    DBusMessageIter entry;
    DBusMessageIter var;
    if (!dbus_message_iter_open_container(&props, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !append_string(&entry, "org.freedesktop.Secret.Item.Label") ||
        !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &var) ||
        !append_string(&var, label) || !dbus_message_iter_close_container(&entry, &var) ||
        !dbus_message_iter_close_container(&props, &entry)) {
      return oom();
    }
    if (!dbus_message_iter_open_container(&props, DBUS_TYPE_DICT_ENTRY, nullptr, &entry) ||
        !append_string(&entry, "org.freedesktop.Secret.Item.Attributes") ||
        !dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "a{ss}", &var) ||
        !append_attributes(&var, attributes) || !dbus_message_iter_close_container(&entry, &var) ||
        !dbus_message_iter_close_container(&props, &entry)) {
      return oom();
    }
  }
  const dbus_bool_t replace = TRUE;
  if (!dbus_message_iter_close_container(&it, &props) ||
      !(key_ ? append_secret(&it, session_, parameters, value.data(), value.size())
             : append_secret(&it, session_, parameters, plain, secret.size())) ||
      !dbus_message_iter_append_basic(&it, DBUS_TYPE_BOOLEAN, &replace)) {
    return oom();
  }
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter rit;
  if (!dbus_message_iter_init(reply->get(), &rit)) return bad_reply();
  dbus_message_iter_next(&rit);  // the item, "/" when a prompt is needed
  auto prompt = read_path(&rit);
  if (!prompt) return std::move(prompt).error();
  if (is_prompt(*prompt)) return run_prompt(*prompt);
  return {};
}

Status SecretService::remove(const Attributes& attributes) {
  auto collection = unlocked_default_collection();
  if (!collection) return std::move(collection).error();
  auto items = search(*collection, attributes);
  if (!items) return std::move(items).error();
  if (items->empty()) return Error("no keyring item to delete");
  for (const auto& item : *items) {
    bus::Message msg = bus::method_call(kDest, item.c_str(), kItemIface, "Delete");
    if (!msg) return oom();
    auto reply = conn_.call(msg, deadline_);
    if (!reply) return std::move(reply).error();
    auto prompt = first_path(*reply);
    if (!prompt) return std::move(prompt).error();
    if (is_prompt(*prompt)) {
      if (auto s = run_prompt(*prompt); !s) return s;
    }
  }
  return {};
}

}  // namespace tarrydex::auth
