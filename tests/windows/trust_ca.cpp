// Makes the end-to-end tests' throw-away certificate authority trusted inside the wine prefix
// of one test run: adds the certificate (a DER file) to the current user's root store, which
// Schannel consults. The prefix is made for the run and removed with it; nothing else trusts the
// authority. Usage: orv_trust_ca.exe <certificate.der>; exit code 0 once it is in the store.
#include <windows.h>
// After windows.h, whose types it uses.
#include <wincrypt.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: orv_trust_ca <certificate.der>\n");
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (!file) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> der;
    unsigned char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        der.insert(der.end(), buffer, buffer + got);
    }
    std::fclose(file);

    HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
    if (!store) {
        std::fprintf(stderr, "cannot open the root store: %lu\n", GetLastError());
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (!added) std::fprintf(stderr, "cannot add the certificate: %lu\n", GetLastError());
    CertCloseStore(store, 0);
    return added ? 0 : 1;
}
