/*
 * Reads, stores and deletes secrets in the desktop keyring over D-Bus. connect() yields an object
 * that holds the bus connection and the deadline which its later waits share. read() and store()
 * send their opening requests first and then collect the replies by serial; finish_session must
 * succeed before a secret is coded, because it sets the session path and the key that GetSecret
 * and CreateItem depend on. remove() moves no secret and so opens no session. When the service
 * wants the user's consent it answers with a prompt path, which run_prompt sees through to its
 * end.
 */
#include "auth/secret_service.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>

namespace tarrydex::auth {
namespace {

constexpr const char* kDest = "org.freedesktop.secrets";
// Only the service object has a fixed path. The paths of collections, items, prompts and sessions
// are taken from replies.
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceIface = "org.freedesktop.Secret.Service";
constexpr const char* kCollectionIface = "org.freedesktop.Secret.Collection";
constexpr const char* kItemIface = "org.freedesktop.Secret.Item";
constexpr const char* kPromptIface = "org.freedesktop.Secret.Prompt";
// Sent along with each stored secret. read() does not look at the content type that comes back.
constexpr const char* kContentType = "text/plain";

Error oom() { return Error("out of memory"); }
Error bad_reply() { return Error("unexpected reply from the Secret Service"); }

// Appending only fails when memory runs out; the helpers report it as false
// so the callers can give up on the keyring.
bool append_string(DBusMessageIter* it, const std::string& s) {
  // libdbus wants the address of the pointer, hence the local variable, and copies the text into
  // the message. The text ends at the first NUL byte, so a string with one inside is cut there.
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}

// Differs from append_string in the D-Bus type alone, but that type is part of the call's
// signature, so the two can't be swapped. libdbus expects a well-formed object path; the callers
// pass paths that came out of earlier replies.
bool append_path(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  return dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}

// Writes the bytes as one "ay" block. A size of zero gives an empty array, which is what the
// parameters of a plain session look like.
bool append_bytes(DBusMessageIter* it, const std::uint8_t* data, std::size_t size) {
  DBusMessageIter arr;
  if (!dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, DBUS_TYPE_BYTE_AS_STRING, &arr)) return false;
  const std::uint8_t* p = data;
  if (!dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, static_cast<int>(size))) {
    // A container that was opened has to be closed or abandoned. After abandoning, the message is
    // of no more use, so the false returned here must lead the caller to drop it.
    dbus_message_iter_abandon_container(it, &arr);
    return false;
  }
  return dbus_message_iter_close_container(it, &arr);
}

bool append_bytes(DBusMessageIter* it, const Bytes& b) { return append_bytes(it, b.data(), b.size()); }

// Writes the map as an "a{ss}" dictionary, one entry per pair; an empty map gives an empty
// dictionary. Searching and creating both use it, so an item is looked up with attributes in the
// same form as it was stored with.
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
  // The fields must be appended in the order session, parameters, value, content type. In an
  // encrypted session parameters is the IV and value the ciphertext; in a plain one parameters is
  // empty and value is the secret itself.
  DBusMessageIter st;
  if (!dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st)) return false;
  if (!append_path(&st, session) || !append_bytes(&st, parameters) || !append_bytes(&st, value, value_size) ||
      !append_string(&st, kContentType)) {
    dbus_message_iter_abandon_container(it, &st);
    return false;
  }
  return dbus_message_iter_close_container(it, &st);
}

// Copies the byte array at the iterator, because the pointer libdbus hands out leads into the
// message and dies with it. The iterator is not advanced; the caller steps on to the next
// argument.
Result<Bytes> read_bytes(DBusMessageIter* it) {
  // The element type may only be asked of an array, so the first test has to come first.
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

// Like the other readers, checks the type before fetching. Past the last argument the type is
// DBUS_TYPE_INVALID, so a missing argument ends as bad_reply() too, and callers need not check
// what dbus_message_iter_next returned.
Result<std::string> read_path(DBusMessageIter* it) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_OBJECT_PATH) return bad_reply();
  const char* p = nullptr;
  dbus_message_iter_get_basic(it, &p);
  return std::string(p);
}

// Reads an array of object paths into strings of its own. An empty array is a valid answer and
// gives an empty vector; only a wrong type is a failure.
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
  // dbus_message_iter_init returns false when the message has no arguments at all.
  if (!dbus_message_iter_init(reply.get(), &it)) return bad_reply();
  return read_path(&it);
}

// D-Bus has no null object path, so the Secret Service sends "/" where there is no object, here
// meaning that no prompt is needed.
bool is_prompt(const std::string& path) { return path != "/"; }

// The message is null when libdbus runs out of memory. The request builders below pass that on as
// an empty message, which their callers turn into oom().
bus::Message service_call(const char* method) {
  return bus::method_call(kDest, kServicePath, kServiceIface, method);
}

bus::Message read_alias_request() {
  bus::Message msg = service_call("ReadAlias");
  const char* name = "default";
  // A null msg skips the append and is returned as it is, so both kinds of failure look the same
  // to the caller.
  if (msg && !dbus_message_append_args(msg.get(), DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) return {};
  return msg;
}

// Service.SearchItems: every collection, split into unlocked and locked.
bus::Message search_request(const Attributes& attributes) {
  bus::Message msg = service_call("SearchItems");
  if (!msg) return msg;
  DBusMessageIter it;
  dbus_message_iter_init_append(msg.get(), &it);
  if (!append_attributes(&it, attributes)) return {};
  return msg;
}

// The input of OpenSession is a variant whose type depends on the algorithm: the public key as
// "ay" for the encrypted session, an empty string for the plain one. A null public_key selects the
// plain form.
bus::Message open_session_request(const std::string& algorithm, const Bytes* public_key) {
  bus::Message msg = service_call("OpenSession");
  if (!msg) return msg;
  DBusMessageIter it;
  DBusMessageIter var;
  dbus_message_iter_init_append(msg.get(), &it);
  // The order of the && chain is the order on the wire, and the chain stops at the first append
  // that fails.
  const bool ok =
      public_key != nullptr
          ? append_string(&it, algorithm) &&
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "ay", &var) &&
                append_bytes(&var, *public_key) && dbus_message_iter_close_container(&it, &var)
          : append_string(&it, algorithm) &&
                dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, DBUS_TYPE_STRING_AS_STRING, &var) &&
                append_string(&var, "") && dbus_message_iter_close_container(&it, &var);
  if (!ok) return {};
  return msg;
}

// Whether `item` lies in `collection`: item paths are the collection's path,
// a slash and the item's name.
bool in_collection(const std::string& item, const std::string& collection) {
  // With the collection "/c/a" (4 characters), "/c/a/1" has 6 > 5 characters, the same first 4 and
  // a slash at index 4, so it belongs. "/c/ab/1" shares the prefix but has 'b' at index 4, and
  // "/c/a/" is too short to name an item. The size test also keeps the index within the string.
  return item.size() > collection.size() + 1 && item.compare(0, collection.size(), collection) == 0 &&
         item[collection.size()] == '/';
}

}  // namespace

Result<SecretService> SecretService::connect(bus::Clock::time_point deadline) {
  auto address = bus::session_bus_address();
  if (!address) return Error("no session bus");
  // The same deadline bounds the connecting and is then kept in the object, so time spent here is
  // taken from what the later calls have left.
  auto conn = bus::Connection::open(*address, deadline);
  if (!conn) return std::move(conn).error();
  return SecretService(std::move(*conn), deadline);
}

// Sends without waiting, so that other requests can follow at once; the serial goes to
// finish_session. An empty pair asks for a plain session.
Result<dbus_uint32_t> SecretService::send_open_session(const std::optional<DhKeyPair>& pair) {
  bus::Message msg = pair ? open_session_request(std::string(kAlgorithmDh), &pair->public_key())
                          : open_session_request(std::string(kAlgorithmPlain), nullptr);
  if (!msg) return oom();
  return conn_.send(msg);
}

// Collects the OpenSession answer and sets key_, algorithm_ and session_ together. They are
// assigned after the last step that can fail, so a failure leaves the earlier values in place.
Status SecretService::finish_session(dbus_uint32_t serial, const std::optional<DhKeyPair>& pair) {
  auto reply = conn_.reply(serial, "OpenSession", deadline_);
  if (!reply && pair) {
    // Refused (NotSupported from a service without encryption): plain. A
    // service that did not answer in time fails this just as fast.
    auto plain = send_open_session(std::nullopt);
    if (!plain) return std::move(plain).error();
    // Passing no pair makes this recursion end after one step: a second refusal skips the branch
    // above and is returned. Requests sent in the meantime are not disturbed, since replies are
    // matched by serial.
    return finish_session(*plain, std::nullopt);
  }
  if (!reply) return std::move(reply).error();
  DBusMessageIter it;
  if (!dbus_message_iter_init(reply->get(), &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_VARIANT) {
    return bad_reply();
  }
  DBusMessageIter out;
  // The reply is a variant followed by the session path. `out` is an iterator of its own inside
  // the variant, so it can still be read after `it` has moved on to the path.
  dbus_message_iter_recurse(&it, &out);
  dbus_message_iter_next(&it);
  auto session = read_path(&it);
  if (!session) return std::move(session).error();
  if (pair) {
    // In an encrypted session the variant holds the service's public key, which together with our
    // own pair gives the session key. The plain branch does not read the variant.
    auto peer = read_bytes(&out);
    if (!peer) return std::move(peer).error();
    auto key = SessionKey::derive(*pair, *peer);
    if (!key) return std::move(key).error();
    key_.emplace(std::move(*key));
    algorithm_ = std::string(kAlgorithmDh);
  } else {
    // The object may be used for several operations. A key left from an earlier encrypted session
    // would make read() try to decrypt a value that came in the clear.
    key_.reset();
    algorithm_ = std::string(kAlgorithmPlain);
  }
  session_ = std::move(*session);
  return {};
}

// Waits for the two replies and narrows the search, which covers every collection, to items of the
// default one. The serials must come from ReadAlias and SearchItems requests already sent on this
// connection.
Result<SecretService::Matches> SecretService::finish_search(dbus_uint32_t alias_serial,
                                                            dbus_uint32_t search_serial) {
  auto alias = conn_.reply(alias_serial, "ReadAlias", deadline_);
  if (!alias) return std::move(alias).error();
  auto collection = first_path(*alias);
  if (!collection) return std::move(collection).error();
  // "/" is the answer when the alias points to no collection. Without this check the search result
  // would be filtered against a path that is no collection.
  if (*collection == "/") return Error("the keyring has no default collection");

  auto reply = conn_.reply(search_serial, "SearchItems", deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter it;
  if (!dbus_message_iter_init(reply->get(), &it)) return bad_reply();
  // SearchItems returns two arrays in a fixed order, unlocked first and locked second. Swapping
  // the reads would unlock when there is no need and skip it when there is.
  auto unlocked = read_paths(&it);
  if (!unlocked) return std::move(unlocked).error();
  dbus_message_iter_next(&it);
  auto locked = read_paths(&it);
  if (!locked) return std::move(locked).error();

  Matches matches;
  matches.collection = std::move(*collection);
  for (auto& item : *unlocked) {
    if (in_collection(item, matches.collection)) matches.items.push_back(std::move(item));
  }
  for (auto& item : *locked) {
    // The filter comes before any_locked is set, so a locked match in some other collection does
    // not cause an unlock.
    if (!in_collection(item, matches.collection)) continue;
    matches.items.push_back(std::move(item));
    matches.any_locked = true;
  }
  return matches;
}

Status SecretService::run_prompt(const std::string& prompt) {
  const std::string rule =
      fmt::format("type='signal',interface='{}',member='Completed',path='{}'", kPromptIface, prompt);
  // The subscription has to be in place before Prompt is called. Otherwise the prompt could
  // complete before the bus knew that we want the signal, and the wait below would run into the
  // deadline.
  if (auto s = conn_.add_match(rule, deadline_); !s) return s;
  bus::Message msg = bus::method_call(kDest, prompt.c_str(), kPromptIface, "Prompt");
  const char* window = "";
  if (!msg || !dbus_message_append_args(msg.get(), DBUS_TYPE_STRING, &window, DBUS_TYPE_INVALID))
    return oom();
  // This reply only says that the prompt was started. How it ended comes with the Completed
  // signal; should that arrive before the reply, the connection keeps it for wait_signal.
  if (auto reply = conn_.call(msg, deadline_); !reply) return std::move(reply).error();
  auto signal = conn_.wait_signal(prompt, kPromptIface, "Completed", deadline_);
  if (!signal) return std::move(signal).error();
  dbus_bool_t dismissed = TRUE;
  DBusMessageIter it;
  if (!dbus_message_iter_init(signal->get(), &it) ||
      dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN) {
    return bad_reply();
  }
  // The first argument tells whether the user turned the prompt down. The result that follows it
  // is not read, so the callers learn only success or failure.
  dbus_message_iter_get_basic(&it, &dismissed);
  if (dismissed) return Error("the keyring prompt was dismissed");
  return {};
}

Status SecretService::unlock(const std::string& collection) {
  bus::Message msg = service_call("Unlock");
  if (!msg) return oom();
  DBusMessageIter it;
  DBusMessageIter arr;
  dbus_message_iter_init_append(msg.get(), &it);
  // Unlock takes an array of paths; it is given just the one collection.
  if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, DBUS_TYPE_OBJECT_PATH_AS_STRING, &arr) ||
      !append_path(&arr, collection) || !dbus_message_iter_close_container(&it, &arr)) {
    return oom();
  }
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter rit;
  if (!dbus_message_iter_init(reply->get(), &rit)) return bad_reply();
  // The reply holds the paths unlocked straight away, then a prompt path.
  auto done = read_paths(&rit);
  if (!done) return std::move(done).error();
  dbus_message_iter_next(&rit);
  auto prompt = read_path(&rit);
  if (!prompt) return std::move(prompt).error();
  // The prompt has to be looked at first: while one is pending the list may well be empty, and
  // that is no failure. An empty list counts as "stayed locked" only when there is no prompt
  // either.
  if (is_prompt(*prompt)) return run_prompt(*prompt);
  if (done->empty()) return Error("the keyring stayed locked");
  return {};
}

Result<std::optional<std::string>> SecretService::read(const Attributes& attributes) {
  auto pair = DhKeyPair::generate();
  std::optional<DhKeyPair> dh;
  // If no key pair could be made, dh stays empty and the session is asked for in plain form, so
  // this failure alone does not end the read.
  if (pair) dh.emplace(std::move(*pair));
  bus::Message alias = read_alias_request();
  bus::Message search = search_request(attributes);
  // Both requests are built before anything is sent, so running out of memory here leaves no
  // half-finished exchange behind.
  if (!alias || !search) return oom();
  auto session_serial = send_open_session(dh);
  if (!session_serial) return std::move(session_serial).error();
  auto alias_serial = conn_.send(alias);
  if (!alias_serial) return std::move(alias_serial).error();
  auto search_serial = conn_.send(search);
  if (!search_serial) return std::move(search_serial).error();

  // The three replies may arrive in any order. The waits can still run one after the other,
  // because the connection keeps what was not yet asked for.
  if (auto s = finish_session(*session_serial, dh); !s) return std::move(s).error();
  auto matches = finish_search(*alias_serial, *search_serial);
  if (!matches) return std::move(matches).error();
  // No match is a success with an empty optional, which callers must tell apart from an error.
  if (matches->items.empty()) return std::optional<std::string>();
  if (matches->items.size() > 1) return Error("more than one keyring item matches");
  if (matches->any_locked) {
    if (auto s = unlock(matches->collection); !s) return std::move(s).error();
  }

  bus::Message msg = bus::method_call(kDest, matches->items.front().c_str(), kItemIface, "GetSecret");
  // GetSecret is told the session because the service encodes the secret for it; the path must
  // belong to the same session as key_.
  const char* session = session_.c_str();
  if (!msg || !dbus_message_append_args(msg.get(), DBUS_TYPE_OBJECT_PATH, &session, DBUS_TYPE_INVALID))
    return oom();
  auto reply = conn_.call(msg, deadline_);
  if (!reply) return std::move(reply).error();
  DBusMessageIter it;
  DBusMessageIter st;
  if (!dbus_message_iter_init(reply->get(), &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT) {
    return bad_reply();
  }
  // The struct is read in the order it was written by append_secret. The parameters are the IV
  // that decrypt needs, and they must be present as an array even in a plain session, where they
  // go unused.
  dbus_message_iter_recurse(&it, &st);
  dbus_message_iter_next(&st);  // the session
  auto parameters = read_bytes(&st);
  if (!parameters) return std::move(parameters).error();
  dbus_message_iter_next(&st);
  auto value = read_bytes(&st);
  if (!value) return std::move(value).error();
  if (!key_) {
    std::string secret(value->begin(), value->end());
    // OPENSSL_cleanse is used since a plain memset on a buffer about to be freed may be optimised
    // away. It has to come after the copy into `secret`.
    OPENSSL_cleanse(value->data(), value->size());
    return std::optional<std::string>(std::move(secret));
  }
  auto secret = key_->decrypt(*parameters, *value);
  if (!secret) return std::move(secret).error();
  return std::optional<std::string>(std::move(*secret));
}

// Makes one attempt at creating the item in the current session. Needs finish_session to have
// succeeded, and can be called again in the same session, as store() does; each call then encrypts
// afresh.
Status SecretService::create_item(const std::string& collection, const Attributes& attributes,
                                  const std::string& label, const std::string& secret) {
  Bytes parameters;
  Bytes value;
  if (key_) {
    auto sealed = key_->encrypt(secret);
    if (!sealed) return std::move(sealed).error();
    parameters = std::move(sealed->iv);
    value = std::move(sealed->ciphertext);
  }
  // Used only without a key. It points into the caller's string, so a plain secret is not copied
  // into `value` first.
  const auto* plain = reinterpret_cast<const std::uint8_t*>(secret.data());

  bus::Message msg = bus::method_call(kDest, collection.c_str(), kCollectionIface, "CreateItem");
  if (!msg) return oom();
  DBusMessageIter it;
  DBusMessageIter props;
  DBusMessageIter entry;
  DBusMessageIter var;
  dbus_message_iter_init_append(msg.get(), &it);
  // CreateItem takes three arguments: an "a{sv}" dictionary of properties, the secret, and the
  // replace flag. The dictionary gets two entries, label and attributes, each wrapped in a variant
  // of its own type.
  if (!dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &props)) return oom();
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
  // With replace set, storing under the same attributes again updates the item. A second item
  // beside it would make read() fail, as it accepts just one match.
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
  // The item is not created until the prompt has completed, so success may only be reported after
  // that.
  if (is_prompt(*prompt)) return run_prompt(*prompt);
  return {};
}

Status SecretService::store(const Attributes& attributes, const std::string& label,
                            const std::string& secret) {
  auto pair = DhKeyPair::generate();
  std::optional<DhKeyPair> dh;
  if (pair) dh.emplace(std::move(*pair));
  bus::Message alias = read_alias_request();
  if (!alias) return oom();
  auto session_serial = send_open_session(dh);
  if (!session_serial) return std::move(session_serial).error();
  auto alias_serial = conn_.send(alias);
  if (!alias_serial) return std::move(alias_serial).error();
  // The session must be finished before create_item, which takes session_ and key_ from the
  // object. The alias reply can wait.
  if (auto s = finish_session(*session_serial, dh); !s) return s;
  auto alias_reply = conn_.reply(*alias_serial, "ReadAlias", deadline_);
  if (!alias_reply) return std::move(alias_reply).error();
  auto collection = first_path(*alias_reply);
  if (!collection) return std::move(collection).error();
  if (*collection == "/") return Error("the keyring has no default collection");

  // Asking first whether the collection is locked would cost a round trip on
  // every store; a locked one refuses the item, and is unlocked then.
  if (create_item(*collection, attributes, label, secret).ok()) return {};
  // Any failure of the first attempt leads here, not just a locked collection, and its error is
  // dropped: the caller sees the one from unlock or from the second attempt. The deadline is
  // unchanged, so the retry gains no extra time.
  if (auto s = unlock(*collection); !s) return s;
  return create_item(*collection, attributes, label, secret);
}

// Uses the same search as read(), but accepts several matches and deletes them all.
Status SecretService::remove(const Attributes& attributes) {
  bus::Message alias = read_alias_request();
  bus::Message search = search_request(attributes);
  if (!alias || !search) return oom();
  auto alias_serial = conn_.send(alias);
  if (!alias_serial) return std::move(alias_serial).error();
  auto search_serial = conn_.send(search);
  if (!search_serial) return std::move(search_serial).error();
  auto matches = finish_search(*alias_serial, *search_serial);
  if (!matches) return std::move(matches).error();
  if (matches->items.empty()) return Error("no keyring item to delete");
  // One unlock of the collection serves all the items, so it is done before the loop.
  if (matches->any_locked) {
    if (auto s = unlock(matches->collection); !s) return s;
  }
  // Items are deleted one at a time and the first failure ends the loop. If the second of three
  // fails, the first is already gone and the third is still there.
  for (const auto& item : matches->items) {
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
