// The host's own TLS identity for the web link: a self-signed EC P-256 certificate made once and
// kept, with its key, in the settings folder where only the user can read it.
#pragma once

#include <optional>
#include <string>

struct WebCertificate {
    std::string certificatePem;
    std::string keyPem;
    // The start of the certificate's SHA-256 in hex pairs, for the user to compare with what the
    // phone's browser shows.
    std::string shortFingerprint;
};

// The file it is kept in, in `folder`.
std::string WebCertificatePath(const std::string& folder);

// Reads the certificate from `folder`, making it first when there is none (or it cannot be read).
std::optional<WebCertificate> LoadOrMakeWebCertificate(const std::string& folder);
