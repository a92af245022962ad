#pragma once
// The list of cipher classes a program offers by name. It sits above both the
// cipher framework and the concrete ciphers, so neither includes the other.

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/protection/cipher.h"

namespace zeb {

// The registered ciphers: entries "Name=Description" with their class.
struct TRegisteredCipher {
    std::string Entry;
    TCipherClass Class;
};

// Adds a class under name (empty: the class name without its leading T and
// without everything up to the first underscore) or replaces the entry of the
// same class. TCipher_Rijndael is registered from the start.
void RegisterCipherClass(TCipherClass cipher_class, std::string_view name = {},
                         std::string_view description = {});
// Removes a class (for classes whose code goes away).
void UnregisterCipherClass(TCipherClass cipher_class);
std::vector<TRegisteredCipher> RegisteredCipherList();

}  // namespace zeb
