// What the frame uses from the connections screens.
export { LoginScreen, type BuildInfo, type LoginScreenProps } from './LoginScreen';
export { SessionExpiredScreen, type SessionExpiredScreenProps } from './SessionExpiredScreen';
export { ConnectionsGate, type ConnectionsGateProps } from './ConnectionsGate';
