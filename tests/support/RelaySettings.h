#pragma once

#include "relay/Settings.h"

#include <QString>

#include <chrono>

namespace testsupport {

// Settings with all three endpoints on one local relay at `baseUrl`
// (relaydev::Server::baseUrl()), for code that takes its settings.
relay::Settings relaySettings(const QString &baseUrl, std::chrono::milliseconds connectTimeout,
                              std::chrono::milliseconds answerTimeout);

// The same in the environment, where relay::Settings::load() finds it, for
// dialogs that load their settings. It stays set for the rest of the test
// program.
void setRelayEnvironment(const QString &baseUrl, std::chrono::milliseconds connectTimeout,
                         std::chrono::milliseconds answerTimeout);

} // namespace testsupport
