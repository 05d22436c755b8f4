// Prints store/FactoryIdentity.h as the generator computes it:
//   zub6_factory_identity > src/store/FactoryIdentity.h
#include <iostream>

#include "identity/FactoryIdentityValues.h"

int main() {
    std::cout << zub6::test::FactoryIdentityHeaderText(zub6::test::ComputeFactoryIdentity());
    return 0;
}
