#pragma once

// Work that a TSimpleThread runs: RunThreadBegin on the worker, RunThread handed to the UI
// thread (the worker waits for it). RunThreadBegin returning false ends the thread.
class IRunnable {
public:
    virtual ~IRunnable() = default;
    virtual void RunThread() = 0;
    virtual bool RunThreadBegin() = 0;
};
