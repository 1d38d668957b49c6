// Placeholder translation unit until the engine's module lands.
