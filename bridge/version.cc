// Placeholder translation unit until the bridge's exports exist.
