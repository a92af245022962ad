/*
 * Keeps one process-wide list of cipher classes offered by name, each entry a "Name=Description"
 * string paired with its class record. The list sits in a function-local static seeded with
 * TCipher_Rijndael, and each of the three public functions takes its mutex.
 */
#include "engine/core/protection/cipher_registry.h"

#include <algorithm>
#include <mutex>

#include "engine/core/protection/ciphers.h"

namespace zeb {

namespace {

// "TCipher_Rijndael" loses its T to give "Cipher_Rijndael", then everything through the first
// underscore, leaving "Rijndael"; a name without an underscore keeps all but the leading T.
std::string DefaultCipherName(std::string_view class_name) {
    if (!class_name.empty() && class_name.front() == 'T') class_name.remove_prefix(1);
    const auto underscore = class_name.find('_');
    if (underscore != std::string_view::npos) class_name.remove_prefix(underscore + 1);
    return std::string(class_name);
}

struct CipherRegistry {
    std::mutex mutex;
    std::vector<TRegisteredCipher> entries;

    CipherRegistry() {
        const TCipherClass rijndael = TCipher_Rijndael::Class();
        entries.push_back({DefaultCipherName(rijndael->ClassName) + "=", rijndael});
    }
};

CipherRegistry& Ciphers() {
    // Built on the first call, so registration from other static initialisers never finds an
    // unbuilt list.
    static CipherRegistry registry;
    return registry;
}

}  // namespace

void RegisterCipherClass(TCipherClass cipher_class, std::string_view name,
                         std::string_view description) {
    if (!cipher_class) return;
    std::string entry =
        name.empty() ? DefaultCipherName(cipher_class->ClassName) : std::string(name);
    entry += '=';
    entry += description;
    CipherRegistry& registry = Ciphers();
    std::lock_guard lock(registry.mutex);
    for (TRegisteredCipher& registered : registry.entries) {
        // A class already listed keeps its place and gets the new entry; no second entry is added.
        if (registered.Class == cipher_class) {
            registered.Entry = std::move(entry);
            return;
        }
    }
    registry.entries.push_back({std::move(entry), cipher_class});
}

void UnregisterCipherClass(TCipherClass cipher_class) {
    CipherRegistry& registry = Ciphers();
    std::lock_guard lock(registry.mutex);
    std::erase_if(registry.entries,
                  [&](const TRegisteredCipher& r) { return r.Class == cipher_class; });
}

std::vector<TRegisteredCipher> RegisteredCipherList() {
    CipherRegistry& registry = Ciphers();
    std::lock_guard lock(registry.mutex);
    // A copy taken under the lock, so the caller can walk it while others register.
    return registry.entries;
}

}  // namespace zeb
