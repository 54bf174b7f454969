#pragma once

class QProcessEnvironment;

// The C library's hold on memory the application has freed (glibc; elsewhere these do nothing).
namespace FreedMemory {

/**
 * Sets how the C library keeps freed memory; called before the application starts its threads.
 * By default glibc gives threads heaps of their own, up to eight per core, and keeps what a thread
 * freed in its heap for later use there: the worker pool's threads come and go, and each new one
 * may start a heap that then holds megabytes nobody uses. The heaps are capped at the main one and
 * one for all other threads. And blocks of a megabyte and more (the answers of a large catalogue,
 * a workbook) are mapped on their own and go back to the system when freed: by default the limit
 * rises with every large block freed, and those blocks then stay in the heaps as free memory.
 * When the environment sets any of the C library's heap settings, those stand and nothing is changed.
 */
void configureHeaps();

/** Whether the environment sets the C library's heaps (its MALLOC_ variables or glibc.malloc tunables). */
[[nodiscard]] bool heapsSetByEnvironment(const QProcessEnvironment &environment);

/**
 * Hands the memory freed since the last time back to the system: trimming walks every heap and
 * gives back its free pages. It runs on a worker so that the interface does not wait for it.
 */
void release();

} // namespace FreedMemory
