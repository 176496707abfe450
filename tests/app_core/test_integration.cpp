// The whole core against the simulated bench: the acquisition thread runs for a
// few seconds while a second thread consumes records the way the window does.
