#pragma once

// Registers every module's operators by name: the constant operator table cannot name them.
// Call once at start-up, before a project is loaded or the table is inspected.
void RegisterModuleOps();
