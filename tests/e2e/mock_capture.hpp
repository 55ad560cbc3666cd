#pragma once
// Test-only: gives every web view of the test shell WebKit's simulated camera and
// microphone, so that a page's capture request reaches the shell's permission question
// (Xvfb has no capture device, and without one WebKit refuses before asking).

namespace tolvi::e2e {

// Call before the shell's event loop starts.
void install_mock_capture_devices();

}  // namespace tolvi::e2e
