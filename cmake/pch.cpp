// The precompiled header's own target has nothing to compile but the header itself.
