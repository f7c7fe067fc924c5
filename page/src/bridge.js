// The host bridge handles, looked up once when the script is evaluated. (placeholder)
export const bridge = globalThis.__VESK__ ?? null;
export const invoke = bridge?.invoke ?? null;
export const dialogApi = bridge?.dialog ?? null;
export const eventApi = bridge?.event ?? null;
