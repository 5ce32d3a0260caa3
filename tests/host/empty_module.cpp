// SPDX-License-Identifier: Apache-2.0
// A plug-in module that loads but registers no node class.
__attribute__((visibility("default"))) extern const char* const VERSION;
const char* const VERSION = "0.0.0";
