// The application: runs the main dialog modally; the program ends with it.
#pragma once

class WindowSystem;

class CQuillmereApp {
 public:
  // Registers the resources, runs the main dialog and returns the exit
  // status. When the dialog ends while a job runs, the process leaves at once
  // (settings already saved on Close), without waiting for the worker and
  // without static destructors under it; a running converter is left alone.
  int Run(WindowSystem& windows);
};
