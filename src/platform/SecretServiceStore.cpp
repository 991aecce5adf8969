// Only libsecret and the standard library here: GLib's headers and Qt's keywords do not mix.
#include "platform/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {
// A keyring that does not answer must not hold the start for the bus's 25 s: every exchange of
// one look-up is cancelled after this long.
constexpr auto kLimit = std::chrono::seconds(3);

// Cancels its calls when the limit passes before the object is gone.
class Deadline {
public:
    Deadline() : cancellable(g_cancellable_new()) {
        // Started in the body, when every member the thread touches has been constructed.
        watch = std::thread([this] {
            std::unique_lock lock(mutex);
            // wait_for gives false only when the limit has passed with done still false, so a
            // spurious wake-up cancels nothing. Calls that finish after 1 s end the wait at once
            // through the destructor.
            if (!ended.wait_for(lock, kLimit, [this] { return done; }))
                g_cancellable_cancel(cancellable);
        });
    }
    ~Deadline() {
        {
            // The flag changes under the mutex so that the thread cannot test it, miss the notify
            // and then sleep out the full limit.
            std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_all();
        // The join comes before the unref because the thread may still be cancelling and needs the
        // object until it ends.
        watch.join();
        g_object_unref(cancellable);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* const cancellable;

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread watch;
};

const SecretSchema* schema() {
    // Built once and kept for the life of the process, since callers get only a pointer. The
    // zeroed rest of the attributes array ends the list after one entry.
    static const SecretSchema s = [] {
        SecretSchema made{};
        made.name = "com.velbrook.BrivantaOrder.SealingKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = "program";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &s;
}

// Takes ownership: the error is freed here once its message is copied, so the caller must not use
// the pointer again.
std::string takeError(GError* error) {
    const std::string text = error && error->message ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

// The table has no free functions because its key and value are string literals; the caller unrefs
// only the table.
GHashTable* attributes() {
    GHashTable* a = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(a, const_cast<char*>("program"), const_cast<char*>("BrivantaOrder"));
    return a;
}

// The service, when its default keyring exists and is unlocked; a reference to unref.
SecretService* usableService(GCancellable* cancellable, std::string* why) {
    GError* error = nullptr;
    SecretService* service =
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (!service) {
        *why = "no Secret Service on the session bus: " + takeError(error);
        return nullptr;
    }
    SecretCollection* keyring = secret_collection_for_alias_sync(
        service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable, &error);
    // Null comes in two forms: with an error the look-up itself failed, without one the default
    // alias leads to no collection.
    if (!keyring) {
        *why = error ? "the Secret Service has no default keyring: " + takeError(error)
                     : std::string("the Secret Service has no default keyring");
        g_object_unref(service);
        return nullptr;
    }
    const bool locked = secret_collection_get_locked(keyring);
    g_object_unref(keyring);
    if (locked) {
        *why = "the desktop keyring is locked";
        g_object_unref(service);
        return nullptr;
    }
    return service;
}
} // namespace

namespace SecretServiceStore {
Result Read(std::string* value, std::string* why) {
    // One deadline covers connecting, finding the keyring and searching, so they share 3 s instead
    // of getting 3 s each. Declared first, it outlives the calls that use its cancellable.
    const Deadline deadline;
    SecretService* service = usableService(deadline.cancellable, why);
    if (!service)
        return Result::Unusable;
    GHashTable* a = attributes();
    GError* error = nullptr;
    // No unlock flag is passed, so a locked item stays locked and the loop below skips it.
    GList* items = secret_service_search_sync(service, schema(), a, SECRET_SEARCH_LOAD_SECRETS,
                                              deadline.cancellable, &error);
    g_hash_table_unref(a);
    // Missing means that the search worked but gave no readable secret, and *why is left as it
    // was; Unusable comes with a reason.
    Result result = Result::Missing;
    if (error) {
        *why = "the keyring cannot be searched: " + takeError(error);
        result = Result::Unusable;
    }
    for (GList* i = items; i && result == Result::Missing; i = i->next) {
        auto* item = static_cast<SecretItem*>(i->data);
        if (secret_item_get_locked(item))
            continue;
        SecretValue* secret = secret_item_get_secret(item);
        if (!secret)
            continue;
        gsize length = 0;
        const gchar* data = secret_value_get(secret, &length);
        // Copied with its length, so a zero byte does not cut the value short, and before the
        // unref gives the secret up.
        value->assign(data, length);
        secret_value_unref(secret);
        result = Result::Found;
    }
    g_list_free_full(items, g_object_unref);
    g_object_unref(service);
    return result;
}

bool Write(const std::string& value, std::string* why) {
    const Deadline deadline;
    SecretService* service = usableService(deadline.cancellable, why);
    if (!service)
        return false;
    GHashTable* a = attributes();
    SecretValue* secret = secret_value_new(value.data(), gssize(value.size()), "text/plain");
    GError* error = nullptr;
    // Uses the same schema and attributes as the search in Read, so a later Read can find this
    // item.
    const bool stored = secret_service_store_sync(service, schema(), a, SECRET_COLLECTION_DEFAULT,
                                                  "BrivantaOrder sealing key", secret,
                                                  deadline.cancellable, &error);
    secret_value_unref(secret);
    g_hash_table_unref(a);
    g_object_unref(service);
    if (!stored)
        *why = "the keyring refused the key: " + takeError(error);
    return stored;
}
} // namespace SecretServiceStore
