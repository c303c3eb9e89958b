// The command-line framework lives here.
