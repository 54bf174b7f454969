#pragma once

// The C library's hold on memory the application has freed (glibc; elsewhere these do nothing).
namespace FreedMemory {

/**
 * Caps the C library's heaps at the main one and one for every other thread. By default glibc gives
 * threads heaps of their own, up to eight per core, and keeps what a thread freed in its heap for
 * later use there: the worker pool's threads come and go, and each new one may start a heap that
 * then holds megabytes nobody uses. Called before the application starts its threads.
 */
void limitArenas();

/**
 * Hands the memory freed since the last time back to the system: trimming walks every heap and
 * gives back its free pages. It runs on a worker so that the interface does not wait for it.
 */
void release();

} // namespace FreedMemory
