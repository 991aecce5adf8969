#pragma once

// What a program of the shop does first: everything it makes is its user's alone (umask 077),
// and a release build leaves no core dump, which would hold the opened access code.
namespace ProcessPrivacy {
// release: whether core dumps go off; by default the build's own kind.
void Apply(bool release);
void Apply();
} // namespace ProcessPrivacy
